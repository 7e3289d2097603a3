/*
 * Supplies the kit's format strings as function-local statics, so the returned references stay
 * valid across calls, and rewrites such strings for Qt.
 */
#include "pallwick/kit/uiformats.h"

#include "idatetime.h"

namespace {

bool isPlaceHolder(char c)
{
    switch (c) {
    case 'y': case 'M': case 'd': case 'h': case 'H': case 'm': case 's': case 'S': case 'z':
        return true;
    default:
        return false;
    }
}

} // namespace

const std::string &UIFormats::date()
{
    static const std::string format = "yyyy-MM-dd";
    return format;
}

const std::string &UIFormats::time()
{
    static const std::string format = "hh:mm:ss.SSS";
    return format;
}

const std::string &UIFormats::dateTime()
{
    static const std::string format = IDateTime::localFormat;
    return format;
}

QString UIFormats::toQt(const std::string &format)
{
    return QString::fromStdString(format).replace(QStringLiteral("SSS"), QStringLiteral("zzz"));
}

// Works in place on a copy: "hh:mm:ss.SSS" gives "00:00:00.000".
QString UIFormats::inputMask(const std::string &format)
{
    std::string mask = format;
    for (size_t i = 0; i < mask.size(); ++i) {
        // With "?" as the last character only one is left to replace, so the mask grows by one.
        // The break keeps letters behind it unchanged.
        if (mask[i] == '?') {
            mask.replace(i, std::min<size_t>(2, mask.size() - i), "xx");
            break;
        }
        if (isPlaceHolder(mask[i]))
            mask[i] = '0';
    }
    return QString::fromStdString(mask);
}
