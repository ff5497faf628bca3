// Keeps the support library non-empty until the fake target lands.
namespace kestravo::testsupport {
int LibraryMarker()
{
    return 0;
}
} // namespace kestravo::testsupport
