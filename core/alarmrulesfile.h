#pragma once

#include "core/alarmrules.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The alarm rules as a hand-editable UTF-8 text file:
//
//     [all]
//     high = 60
//     delay = 10
//     [node 7]
//     high = 85
//     no-data = 30
//
// Comments run from "#" or ";" to the end of the line; blank lines and blanks around "=" are
// allowed. Reading gives either complete rules or the first error, naming the file, the line and
// the key. Writing gives the same form back, keys in a fixed order; comments are not kept.
class AlarmRulesFile
{
public:
    struct Outcome
    {
        std::optional<AlarmRules> rules;
        QString error; // "FILE:LINE: [SECTION] KEY: problem" when there are no rules
    };

    AlarmRulesFile() = delete;

    static Outcome load(const QString &path);
    // `fileName` is what errors name.
    static Outcome parse(const QByteArray &text, const QString &fileName);

    static QByteArray text(const AlarmRules &rules);
    // Replaces the file whole, or leaves it as it was. Throws AppError.
    static void save(const QString &path, const AlarmRules &rules);
};
