#include <QApplication>

#include <cstdio>

#include "version.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    std::printf("Kestravo %s\n", kestravo::EngineVersion());
    return 0;
}
