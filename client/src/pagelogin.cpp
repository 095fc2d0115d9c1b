// The login.
#include "pages.h"

#include "pageparts.h"

#include "clientconnection/serviceconnection.h"

#include "gui/place.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using gui::Place;

// Two labels, the name box, the masked password box and the save checkbox sit in one column at
// fixed positions.
PageLogin::PageLogin(ClientSettings &settings, ServiceConnection &connection, QWidget *window)
    : ClientPage(Page::Login, window), m_settings(settings), m_connection(connection)
{
    lblLogin[0] = PlaceLabel(this, Indexed("lblLogin", 0), 8, 44, 238, 16);
    txtUsername = Place<QLineEdit>(this, QStringLiteral("txtUsername"), 8, 62, 238, 26);
    lblLogin[1] = PlaceLabel(this, Indexed("lblLogin", 1), 8, 100, 238, 16);
    txtPassword = Place<QLineEdit>(this, QStringLiteral("txtPassword"), 8, 118, 238, 26);
    txtPassword->setEchoMode(QLineEdit::Password);
    chkSavePassword = Place<QCheckBox>(this, QStringLiteral("chkSavePassword"), 8, 156, 238, 22);
    // Enter in the user-name box goes on to the password; in the password
    // box it is the login button.
    connect(txtUsername, &QLineEdit::returnPressed, this, [this] { txtPassword->setFocus(); });
    connect(txtPassword, &QLineEdit::returnPressed, this, &PageLogin::ActionRequested);
}

void PageLogin::SetLanguage()
{
    lblLogin[0]->setText(Text("username"));
    lblLogin[1]->setText(Text("password"));
    chkSavePassword->setText(Text("save_my_password"));
}

void PageLogin::SetUp()
{
    // The saved user name always fills its box. The password box and the checkbox are set only
    // when a password was saved, and that box then holds the stored digest rather than a typed
    // password.
    txtUsername->setText(m_settings.userName);
    if (m_settings.savePassword) {
        txtPassword->setText(m_settings.passwordDigest);
        chkSavePassword->setChecked(true);
    }
}

// Back is offered only once the connection is logged in; before that there is no page to go back
// to.
std::optional<Page> PageLogin::BackPage() const
{
    if (m_connection.LoggedIn)
        return Page::Menu;
    return std::nullopt;
}

// With no saved name the cursor starts in the name box; otherwise the name is already filled, so
// it starts in the password box.
void PageLogin::PutFocus()
{
    if (m_settings.userName.isEmpty())
        txtUsername->setFocus();
    else
        txtPassword->setFocus();
}

void PageLogin::Login()
{
    // The server address, the port and the stored digest go to the connection before it is asked
    // to log in with the box texts.
    m_connection.ServerIP = m_settings.serverIP;
    m_connection.ServerPort = m_settings.serverPort;
    m_connection.PasswordDigest = m_settings.passwordDigest;
    // A refused name reaches neither the connection nor the settings.
    if (!m_connection.Login(txtUsername->text(), txtPassword->text(), chkSavePassword->isChecked()))
        return;
    // Only after a login the connection accepts are its name, digest and save choice copied back
    // into the settings.
    m_settings.userName = m_connection.UserName;
    m_settings.passwordDigest = m_connection.PasswordDigest;
    m_settings.savePassword = m_connection.SavePassword;
}
