#pragma once
#include <QString>
#include <QStringView>

// Every section and key name the settings file holds.
namespace memokura::store {

// The password record.
inline const QString PasswordSection = QStringLiteral("Memokura");
inline const QString PasswordKey = QStringLiteral("Key");

// The memo slots: slot N is the pair TitleN, DataN.
inline const QString ListSection = QStringLiteral("List");

// The main window's last position, in twips.
inline const QString LocationSection = QStringLiteral("Location");
inline const QString LeftKey = QStringLiteral("Left");
inline const QString TopKey = QStringLiteral("Top");

QString titleKey(int slot);   // "Title" + slot
QString dataKey(int slot);    // "Data" + slot

} // namespace memokura::store
