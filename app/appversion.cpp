// Keeps the library non-empty until its first window lands.
namespace kestravo::app {
int LibraryMarker()
{
    return 0;
}
} // namespace kestravo::app
