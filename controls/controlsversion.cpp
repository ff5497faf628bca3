// Keeps the library non-empty until its first control lands.
namespace kestravo::controls {
int LibraryMarker()
{
    return 0;
}
} // namespace kestravo::controls
