// Anchors the static resource library; KestravoInitResources() pulls its resources in.
#include <QtGlobal>

void KestravoInitResources()
{
}
