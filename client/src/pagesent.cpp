// The sent items.
#include "pages.h"

#include "messagelists.h"
#include "pageparts.h"

#include <QLabel>
#include <QTextEdit>
#include <QTreeWidget>

// The list and the message text share the same area; PlaceMessageText hides the text, so the list
// shows first.
PageSent::PageSent(MessageStore &store, QWidget *window) : ClientPage(Page::SentItems, window), m_store(store)
{
    lblSentItems = PlaceLabel(this, QStringLiteral("lblSentItems"), 8, 6, 238, 18);
    lvSent = PlaceMessageList(this, QStringLiteral("lvSent"));
    txtSentItem = PlaceMessageText(this, QStringLiteral("txtSentItem"));
    connect(lvSent, &QTreeWidget::itemDoubleClicked, this, &PageSent::lvSent_DblClick);
    // Key presses on the list reach lvSent_KeyDown, where only Delete acts.
    OnKeyDown(lvSent, [this](int key) { lvSent_KeyDown(key); });
}

void PageSent::SetLanguage()
{
    lblSentItems->setText(Text("sent_items"));
}

void PageSent::SetUp()
{
    lvSent->show();
    txtSentItem->hide();
    // Loads only when the sent folder holds files; otherwise the list keeps what it showed before.
    if (m_store.SentFolderHasFiles())
        LoadSMS();
}

std::optional<Page> PageSent::BackPage() const
{
    // While an opened message shows, the list is hidden and Back leads to this page again, whose
    // SetUp brings the list back.
    return lvSent->isHidden() ? Page::SentItems : Page::Menu;
}

void PageSent::LoadSMS()
{
    try {
        // Sorted before filling, so the list shows the stored messages in SortSMS's order.
        SortSMS(m_store.SentMessages);
        FillList(lvSent, m_store.SentMessages);
    } catch (...) {
        ReportIn("LoadSMS");
    }
}

void PageSent::ClearList()
{
    lvSent->clear();
}

void PageSent::lvSent_DblClick()
{
    try {
        SmsItem *item = SelectedItem(lvSent);
        // Nothing selected: a double-click does nothing.
        if (!item)
            return;
        // The language keys "from" and "to" go to OpenedMessageText for the opened message's
        // lines.
        txtSentItem->setPlainText(OpenedMessageText(*item->record, "from", "to"));
        txtSentItem->show();
        lvSent->hide();
    } catch (...) {
        ReportIn("lvSent_DblClick");
    }
}

void PageSent::lvSent_KeyDown(int keyCode)
{
    try {
        if (keyCode == Qt::Key_Delete)
            DeleteSelected(lvSent, m_store);
    } catch (...) {
        ReportIn("lvSent_KeyDown");
    }
}
