// The settings.
#include "pages.h"

#include "pageparts.h"

#include "common/language.h"
#include "gui/place.h"
#include "platform/inifile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using gui::Place;

// Each label sits 18 px above its box, one pair under the other down the page.
PageSettings::PageSettings(ClientSettings &settings, const QString &settingsPath, QWidget *window)
    : ClientPage(Page::Settings, window), m_settings(settings), m_settingsPath(settingsPath)
{
    lblConfig[0] = PlaceLabel(this, Indexed("lblConfig", 0), 8, 10, 238, 16);
    txtServerIP = Place<QLineEdit>(this, QStringLiteral("txtServerIP"), 8, 28, 238, 24);
    lblConfig[1] = PlaceLabel(this, Indexed("lblConfig", 1), 8, 62, 238, 16);
    txtServerPort = Place<QLineEdit>(this, QStringLiteral("txtServerPort"), 8, 80, 100, 24);
    lblConfig[2] = PlaceLabel(this, Indexed("lblConfig", 2), 8, 114, 238, 16);
    cboLanguage = Place<QComboBox>(this, QStringLiteral("cboLanguage"), 8, 132, 238, 26);
    lblConfig[3] = PlaceLabel(this, Indexed("lblConfig", 3), 8, 168, 238, 16);
    cboSound = Place<QComboBox>(this, QStringLiteral("cboSound"), 8, 186, 120, 26);
    // Entry 0 is "on", entry 1 "off"; their texts come with the language.
    cboSound->addItems({QString(), QString()});
    // No sound choice shows until InitSettings picks one from the settings.
    cboSound->setCurrentIndex(-1);
}

void PageSettings::SetLanguage()
{
    // Language keys in the same order as the lblConfig entries: host, port, language, sound.
    const char *const config[4] = {"server_ip_host", "port", "language", "sound"};
    for (int i = 0; i < 4; ++i)
        lblConfig[i]->setText(Text(config[i]));
    cboSound->setItemText(0, Text("on"));
    cboSound->setItemText(1, Text("off"));
}

// Each language file adds one list entry and one code at the same index, so cboLanguage entry i
// belongs to languageCodes[i]. The entry whose code matches the current setting is selected, and
// none is selected when no file matches.
void PageSettings::InitSettings()
{
    try {
        const QString &folder = common::languageFolder;
        const QStringList files = common::ListLanguageFiles(folder);
        cboLanguage->clear();
        // A true sound setting picks entry 0, "on"; false picks entry 1, "off".
        cboSound->setCurrentIndex(m_settings.sound ? 0 : 1);
        languageCodes.clear();
        int selected = -1;
        for (const QString &name : files) {
            const common::LanguageHeader header = common::ReadLanguageHeader(folder + QLatin1Char('/') + name);
            languageCodes.append(header.code);
            cboLanguage->addItem(header.listText());
            if (header.code == m_settings.languageCode)
                selected = cboLanguage->count() - 1;
        }
        cboLanguage->setCurrentIndex(selected);
    } catch (...) {
        ReportIn("InitSettings");
    }
}

// Runs each time the page comes up, so host and port edits that were never saved are replaced by
// the stored values.
void PageSettings::SetUp()
{
    txtServerIP->setText(m_settings.serverIP);
    txtServerPort->setText(QString::number(m_settings.serverPort));
}

void PageSettings::SaveSettingsPage()
{
    const int entry = cboLanguage->currentIndex();
    // With no language selected (index -1), the language setting is neither changed nor written.
    if (entry >= 0) {
        const QString before = m_settings.languageCode;
        m_settings.languageCode = languageCodes.value(entry);
        platform::IniFile ini;
        ini.setIniPath(m_settingsPath);
        // The language is written to the settings file even when it did not change.
        ini.WriteValue(SettingsSection, QStringLiteral("Language"), m_settings.languageCode);
        // Texts are reloaded, and the window told, only when the language really changed.
        if (m_settings.languageCode != before) {
            common::languageCode = m_settings.languageCode;
            common::ReadUnicodeLang();
            Q_EMIT LanguageChanged();
        }
    }
    m_settings.serverIP = txtServerIP->text();
    m_settings.serverPort = PortNumber(txtServerPort->text());
    // Entry 0 ("on") turns sound on; entry 1, or no choice at all, turns it off.
    m_settings.sound = cboSound->currentIndex() == 0;
    // The settings are written to the file before the page returns to the menu and shows the saved
    // alert.
    SaveSettings(m_settingsPath, m_settings);
    Q_EMIT PageRequested(Page::Menu);
    Q_EMIT AlertRequested(Text("settings_saved"));
}
