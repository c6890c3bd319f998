/*
 * Turns the user's settings between decimal text in the settings file and checked numbers. Reading
 * passes the stored text through parseOptionValue; writing tests the number against the same
 * maximum from the rule table. A number that writeOption accepts therefore parses back unchanged.
 */
#include "store/options.h"

#include "store/keys.h"

namespace memokura::store {

namespace {

// ruleOf picks an entry by position, so AutoLock must stay first and ClipboardClear second.
const OptionRule Rules[2] = {
    // A day: a longer wait is the same as none.
    {Option::AutoLock, "auto-lock", 1440, "分"},
    {Option::ClipboardClear, "clipboard-clear", 3600, "秒"},
};

const QString& keyOf(Option option) { return option == Option::AutoLock ? AutoLockKey : ClipboardClearKey; }

} // namespace

const OptionRule (&optionRules())[2] { return Rules; }

const OptionRule& ruleOf(Option option) { return Rules[option == Option::AutoLock ? 0 : 1]; }

std::optional<Option> optionNamed(const QString& name)
{
    for (const OptionRule& rule : Rules)
        if (name == QLatin1String(rule.name))
            return rule.option;
    return std::nullopt;
}

std::optional<int> parseOptionValue(Option option, const QString& text)
{
    // Digits only, and few enough that no overflow can pass for a small number.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Nine digits reach at most 999999999, which fits an int; leading zeros count towards the
        // nine, so "0005" gives 5.
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > ruleOf(option).maximum)
        return std::nullopt;
    return value;
}

QString storedOptionText(Option option) { return ReadIni(OptionsSection, keyOf(option)); }

Options readOptions()
{
    StoreScope scope; // one parse for both keys
    Options o;
    // An out-of-range value is not clamped: a stored "1441" turns the lock off instead of giving
    // 1440.
    o.autoLockMinutes = parseOptionValue(Option::AutoLock, storedOptionText(Option::AutoLock)).value_or(0);
    o.clipboardClearSeconds =
        parseOptionValue(Option::ClipboardClear, storedOptionText(Option::ClipboardClear)).value_or(0);
    return o;
}

StoreResult writeOption(Option option, int value)
{
    if (value < 0 || value > ruleOf(option).maximum)
        return StoreResult::refused(StoreResult::Status::Failed, QStringLiteral("the value is out of range"),
            QStringLiteral("範囲外の値です"));
    return WriteIni(OptionsSection, keyOf(option), QString::number(value));
}

} // namespace memokura::store
