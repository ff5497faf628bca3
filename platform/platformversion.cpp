// Keeps the library non-empty until its first piece lands.
namespace kestravo::platform {
int LibraryMarker()
{
    return 0;
}
} // namespace kestravo::platform
