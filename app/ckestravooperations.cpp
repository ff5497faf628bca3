#include "ckestravooperations.h"

CKestravoOperations::CKestravoOperations(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("operationsPane"));
}
