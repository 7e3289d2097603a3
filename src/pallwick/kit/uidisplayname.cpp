/*
 * Replaces underscores for display: "unit_price" reads "unit price".
 */
#include "pallwick/kit/uidisplayname.h"

QString toDisplayName(const std::string &name)
{
    return QString::fromStdString(name).replace(QLatin1Char('_'), QLatin1Char(' '));
}
