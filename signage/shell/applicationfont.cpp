/*
 * Holds the table of bundled fonts, finds a text item's family in it and registers the files with
 * Qt. The lookup reads only the family column and registration loads only by the file column.
 * Nothing here compares a listed family with the one Qt reads from the file, so a new entry must
 * have both right.
 */
#include "shell/applicationfont.h"

#include "TextItem.h"

#include "ilogger.h"

#include <QFile>
#include <QFontDatabase>

#include <algorithm>

const ApplicationFontList applicationFonts = {
    {QStringLiteral("dancingscript.ttf"), QStringLiteral("Dancing Script")},
    {QStringLiteral("roboto.ttf"), QStringLiteral("Roboto")},
    {QStringLiteral("Caveat-VariableFont_wght.ttf"), QStringLiteral("Caveat")},
    {QStringLiteral("Oswald-VariableFont_wght.ttf"), QStringLiteral("Oswald")},
    {QStringLiteral("Felipa-Regular.ttf"), QStringLiteral("Felipa")},
    {QStringLiteral("Merriweather-VariableFont_opsz,wdth,wght.ttf"), QStringLiteral("Merriweather")},
    {QStringLiteral("Pacifico-Regular.ttf"), QStringLiteral("Pacifico")},
    {QStringLiteral("Tapestry-Regular.ttf"), QStringLiteral("Tapestry")},
    {QStringLiteral("Ubuntu-Regular.ttf"), QStringLiteral("Ubuntu")},
    {QStringLiteral("LuckiestGuy-Regular.ttf"), QStringLiteral("Luckiest Guy")},
};

ApplicationFontList::const_iterator findApplicationFontByFamily(ApplicationFontList::const_iterator first,
                                                                ApplicationFontList::const_iterator last,
                                                                const TextItem &item)
{
    const QString family = QString::fromStdString(item.getFontFamily());
    // The comparison is exact and case-sensitive: "roboto" does not find "Roboto". The caller must
    // compare the result with `last` before using it.
    return std::find_if(first, last, [&family](const ApplicationFont &font) { return font.family == family; });
}

int registerApplicationFonts()
{
    int registered = 0;
    for (const ApplicationFont &font : applicationFonts) {
        const QString path = QStringLiteral(":/font/") + font.file;
        // Tested first so that an absent file is logged as information, and only a file that is
        // present but rejected as a warning.
        if (!QFile::exists(path)) {
            sysLog(ILOG_INFO, "font " + font.family.toStdString() + " (" + font.file.toStdString() +
                                  ") is not in the resources; skipped");
            continue;
        }
        // Qt returns an id from 0 upwards, or -1 on failure, so 0 counts as success.
        if (QFontDatabase::addApplicationFont(path) >= 0)
            ++registered;
        else
            sysLog(ILOG_WARNING, "font file " + path.toStdString() + " could not be registered");
    }
    return registered;
}
