#include "ckestravoresults.h"

CKestravoResults::CKestravoResults(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resultsPane"));
}
