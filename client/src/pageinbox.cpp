// The inbox, and the messages the service pushes into it.
#include "pages.h"

#include "messagelists.h"
#include "pageparts.h"

#include "clientsound/mdlsound.h"

#include <QLabel>
#include <QTextEdit>
#include <QTreeWidget>

// Places the heading, the message list and the message box. A double-click on the list opens a
// message, and a key on the list goes to lvInbox_KeyDown with its key code.
PageInbox::PageInbox(MessageStore &store, const ClientSettings &settings, QWidget *window)
    : ClientPage(Page::Inbox, window), m_store(store), m_settings(settings)
{
    lblIncomingSMS = PlaceLabel(this, QStringLiteral("lblIncomingSMS"), 8, 6, 238, 18);
    lvInbox = PlaceMessageList(this, QStringLiteral("lvInbox"));
    txtIncomingSMS = PlaceMessageText(this, QStringLiteral("txtIncomingSMS"));
    connect(lvInbox, &QTreeWidget::itemDoubleClicked, this, &PageInbox::lvInbox_DblClick);
    OnKeyDown(lvInbox, [this](int key) { lvInbox_KeyDown(key); });
}

void PageInbox::SetLanguage()
{
    lblIncomingSMS->setText(Text("incoming_sms_messages"));
}

// Each visit starts on the list with the message box hidden, and the list is filled anew from the
// store; a failure is reported under "LoadSMS".
void PageInbox::SetUp()
{
    lvInbox->show();
    txtIncomingSMS->hide();
    try {
        RefreshIncomingSMSList();
    } catch (...) {
        ReportIn("LoadSMS");
    }
}

// While a message is open the list is hidden, so Back stays on the inbox page; from the list
// itself, Back leads to the menu.
std::optional<Page> PageInbox::BackPage() const
{
    return lvInbox->isHidden() ? Page::Inbox : Page::Menu;
}

// The store's inbox is sorted in place before the list is filled, so row i and InboxMessages[i]
// are the same message.
void PageInbox::RefreshIncomingSMSList()
{
    try {
        SortSMS(m_store.InboxMessages);
        FillList(lvInbox, m_store.InboxMessages);
    } catch (...) {
        ReportIn("RefreshIncomingSMSList");
    }
}

void PageInbox::ClearList()
{
    lvInbox->clear();
}

void PageInbox::NewSMSArrived(const QString &data)
{
    try {
        // at is where the pushed message now sits in InboxMessages, and so the row it takes in a
        // list that was in step with the store.
        const qsizetype at = m_store.KeepPushedSMS(data);
        // A list that shows the inbox takes the one new row in its place;
        // one that does not is filled anew.
        if (lvInbox->topLevelItemCount() == m_store.InboxMessages.size() - 1)
            lvInbox->insertTopLevelItem(static_cast<int>(at), new SmsItem(m_store.InboxMessages[at]));
        else
            RefreshIncomingSMSList();
        // The alert first: a sound that fails may hold a box open.
        Q_EMIT AlertRequested(Text("new_sms_message") + QLatin1Char('!'));
        // The incoming sound plays only when the settings allow sound.
        if (m_settings.sound)
            mdlSound::PlayIncomingSound();
    } catch (...) {
        ReportIn("ExecuteCommand");
    }
}

// Opens the selected message: its text goes into the message box, which then takes the list's
// place. With no selection nothing changes.
void PageInbox::lvInbox_DblClick()
{
    try {
        SmsItem *item = SelectedItem(lvInbox);
        if (!item)
            return;
        txtIncomingSMS->setPlainText(OpenedMessageText(*item->record, "to", "from"));
        // Only an unread message is marked read in the store, and its row is then redrawn to show
        // the new state.
        if (item->record->IsUnread) {
            m_store.MarkRead(item->record);
            item->ShowState();
        }
        txtIncomingSMS->show();
        lvInbox->hide();
    } catch (...) {
        ReportIn("lvInbox_DblClick");
    }
}

void PageInbox::lvInbox_KeyDown(int keyCode)
{
    try {
        // Only Delete acts here; it hands the list and the store to DeleteSelected.
        if (keyCode == Qt::Key_Delete)
            DeleteSelected(lvInbox, m_store);
    } catch (...) {
        ReportIn("lvInbox_KeyDown");
    }
}
