#include "resourcesinit.h"

#include <QtCore/QDir>

// One Q_INIT_RESOURCE line per .qrc file in this folder (the argument is the file's
// base name).
void KestravoInitResources()
{
    Q_INIT_RESOURCE(kestravo);
    Q_INIT_RESOURCE(busy);
    Q_INIT_RESOURCE(templates);
}
