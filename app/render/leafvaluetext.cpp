#include "leafvaluetext.h"

#include "isliteralvalue.h"

LeafPath SplitLeafPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return { QString(), path };
    return { path.left(slash), path.mid(slash + 1) };
}

QString QuoteValueText(const QString &value)
{
    if (IsLiteralValue(value))
        return value;
    const QChar quote(QLatin1Char('"'));
    // Both ends are judged on the value as typed: a lone quote gets its partner, once.
    QString quoted;
    if (!value.startsWith(quote))
        quoted += quote;
    quoted += value;
    if (!value.endsWith(quote))
        quoted += quote;
    return quoted;
}

QString LeafValueText(const QString &leaf, const QString &value)
{
    return QLatin1Char('"') + leaf + QStringLiteral("\":") + QuoteValueText(value);
}

const char *SetOperationText(bool deleteChecked, bool replaceChecked)
{
    return deleteChecked ? "DELETE" : replaceChecked ? "REPLACE" : "UPDATE";
}

LeafSet PlanLeafSet(const QString &operation, const QString &path, const QString &value)
{
    const LeafPath split = SplitLeafPath(path);
    LeafSet set;
    set.valueText = LeafValueText(split.leaf, value);
    set.readBackPath = split.parent;
    if (operation == QLatin1String("DELETE")) {
        set.setPath = path;
        if (!path.contains(QLatin1Char('/')))
            set.readBackPath = path;
    } else if (operation == QLatin1String("REPLACE")) {
        set.setPath = path;
        set.json = QuoteValueText(value);
    } else {
        set.setPath = split.parent;
        set.json = QLatin1Char('{') + set.valueText + QLatin1Char('}');
    }
    return set;
}
