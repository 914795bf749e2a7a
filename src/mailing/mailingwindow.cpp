#include "mailing/mailingwindow.h"

#include "addressbook/addressbookfile.h"
#include "contacts/importplan.h"
#include "gui/announcer.h"
#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/fixedrowgrid.h"
#include "gui/longtext.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "gui/windowkeys.h"
#include "mailing/bookpicker.h"
#include "mailing/grouppicker.h"
#include "mailing/mailingmodel.h"
#include "sending/messagetext.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>

namespace telvoro {

namespace {

constexpr int kWidth = 9000;
constexpr int kHeight = 6780;
// The state column takes what the others leave (see below).
constexpr int kColumnWidths[MailingModel::ColumnCount] = {1600, 1650, 2400, 1000, 0};
const QString kTitle = QStringLiteral("Рассылка");
const QString kStopping = QStringLiteral("останавливается: ждём ответа на отправленное сообщение");

}  // namespace

MailingWindow::MailingWindow(const MailingWindowSettings &settings, QWidget *mainWindow)
    : QWidget(nullptr)
    , m_settings(settings)
    , m_mainWindow(mainWindow)
{
    SetUpDialogWindow(this, MailingWindowNames::Window, kTitle, QStringLiteral("mailing"), kWidth, kHeight);
    setFont(UiFont(8.25, true));
    m_mailing = new Mailing(settings.gateway, settings.retry, this);
    m_model = new MailingModel(m_mailing, this);

    recipientsFrame = new FrameBox(QStringLiteral("Получатели"), this);
    recipientsFrame->setObjectName(QLatin1String(MailingWindowNames::RecipientsFrame));
    recipientsFrame->setGeometry(TwipsRect(0, 120, kWidth - 60, 3960));
    recipientsFrame->setFont(UiFont(8.25, true));

    grdRecipients = new FixedRowGrid(recipientsFrame);
    grdRecipients->setObjectName(QLatin1String(MailingWindowNames::Recipients));
    grdRecipients->setAccessibleName(QStringLiteral("Получатели"));
    grdRecipients->setGeometry(TwipsRect(60, 540, kWidth - 180, 2460));
    grdRecipients->setFont(UiFont());
    grdRecipients->setModel(m_model);
    grdRecipients->setRowHeight(Twips(240));
    int left = 60;
    const char *captionNames[MailingModel::ColumnCount] = {
        MailingWindowNames::NameCaption, MailingWindowNames::PhoneCaption, MailingWindowNames::TextCaption,
        MailingWindowNames::LengthCaption, MailingWindowNames::StateCaption};
    // The columns fit beside a vertical scroll bar, which ten rows bring:
    // a horizontal one would take a row's room and hide the state's end.
    int rest = grdRecipients->width() - 2 * grdRecipients->frameWidth()
        - grdRecipients->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grdRecipients->verticalScrollBar());
    for (int column = 0; column < MailingModel::ColumnCount; ++column) {
        const int width = column == MailingModel::StateColumn ? rest : Twips(kColumnWidths[column]);
        grdRecipients->setColumnWidth(column, width);
        rest -= width;
        MakeCaption(MailingModel::columnCaption(column), captionNames[column],
                    QRect(Twips(left + 60), Twips(300), width - Twips(60), Twips(195)), UiFont(8.25, true),
                    recipientsFrame);
        left += kColumnWidths[column];
    }
    grdRecipients->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdRecipients->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdRecipients->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetUpTableKeys(grdRecipients);

    lbJournal = new QLabel(recipientsFrame);
    lbJournal->setObjectName(QStringLiteral("lbJournal"));
    lbJournal->setGeometry(TwipsRect(120, 3030, kWidth - 300, 195));
    lbJournal->setFont(UiFont());
    lbJournal->setTextFormat(Qt::PlainText);
    SetTextColor(lbJournal, Colors::Red);
    lbJournal->hide();

    lbRecipients = new QLabel(recipientsFrame);
    lbRecipients->setObjectName(QLatin1String(MailingWindowNames::RecipientCount));
    lbRecipients->setGeometry(TwipsRect(120, 3255, kWidth - 300, 195));
    lbRecipients->setFont(UiFont(8.25, true));
    SetTextColor(lbRecipients, Colors::Grey);

    numberCaption = MakeCaption(QStringLiteral("Номер:"), MailingWindowNames::NumberCaption,
                                TwipsRect(120, 3600, 600, 195), UiFont(8.25, true), recipientsFrame);
    txtNumber = MakeTextBox(MailingWindowNames::Number, TwipsRect(780, 3555, 1380, 285), recipientsFrame);
    numberCaption->setBuddy(txtNumber);
    txtNumber->setAccessibleDescription(QStringLiteral("Номер получателя; Enter добавляет его в список"));
    addNumberCommand = MakeCommand(QStringLiteral("добавить номер"), MailingWindowNames::AddNumber,
                                   TwipsRect(2220, 3570, 1560, 255), recipientsFrame);
    addBookCommand = MakeCommand(QStringLiteral("из адресной книги"), MailingWindowNames::AddFromBook,
                                 TwipsRect(3840, 3570, 1740, 255), recipientsFrame);
    addGroupCommand = MakeCommand(QStringLiteral("из группы…"), MailingWindowNames::AddFromGroup,
                                  TwipsRect(5640, 3570, 1200, 255), recipientsFrame);
    removeCommand = MakeCommand(QStringLiteral("удалить выбранных"), MailingWindowNames::Remove,
                                TwipsRect(6900, 3570, 1920, 255), recipientsFrame);

    messageFrame = new FrameBox(QStringLiteral("Сообщение (из главного окна)"), this);
    messageFrame->setObjectName(QLatin1String(MailingWindowNames::MessageFrame));
    messageFrame->setGeometry(TwipsRect(0, 4140, kWidth - 60, 1800));
    messageFrame->setFont(UiFont(8.25, true));
    auto *senderCaption = MakeCaption(QStringLiteral("Отправитель:"), MailingWindowNames::SenderCaption,
                                      TwipsRect(120, 300, 1080, 195), UiFont(8.25, true), messageFrame);
    lbSender = new QLabel(messageFrame);
    lbSender->setObjectName(QLatin1String(MailingWindowNames::Sender));
    lbSender->setGeometry(TwipsRect(1440, 300, 3600, 195));
    lbSender->setFont(UiFont());
    senderCaption->setBuddy(lbSender);
    auto *counterCaption = MakeCaption(QStringLiteral("Осталось символов:"), MailingWindowNames::CounterCaption,
                                       TwipsRect(5400, 300, 1620, 195), UiFont(8.25, true), messageFrame);
    lbLeft = new QLabel(messageFrame);
    lbLeft->setObjectName(QLatin1String(MailingWindowNames::Left));
    lbLeft->setGeometry(TwipsRect(7260, 300, 900, 195));
    lbLeft->setFont(UiFont(8.25, true));
    counterCaption->setBuddy(lbLeft);
    txtText = new QPlainTextEdit(messageFrame);
    txtText->setObjectName(QLatin1String(MailingWindowNames::Text));
    txtText->setAccessibleName(QStringLiteral("Текст сообщения"));
    txtText->setAccessibleDescription(QStringLiteral("Текст из главного окна; изменяется там"));
    txtText->setGeometry(TwipsRect(120, 560, kWidth - 300, 900));
    txtText->setFont(UiFont());
    txtText->setReadOnly(true);
    txtText->setTabChangesFocus(true);
    lbFields = new QLabel(messageFrame);
    lbFields->setObjectName(QLatin1String(MailingWindowNames::Fields));
    lbFields->setGeometry(TwipsRect(120, 1500, kWidth - 300, 195));
    lbFields->setFont(UiFont(8.25, true));
    lbFields->setTextFormat(Qt::PlainText);
    SetTextColor(lbFields, Colors::Red);

    // Two rows: the sends with the close command at the right, then the
    // retry with its choice; one row has no room for every caption. Made in
    // their old order, the one screen readers list them in.
    sendCommand = MakeCommand(QStringLiteral("отправить"), MailingWindowNames::Send, TwipsRect(60, 6060, 1275, 255),
                              this, Colors::Navy);
    stopCommand = MakeCommand(QStringLiteral("Остановить"), MailingWindowNames::Stop, TwipsRect(3255, 6060, 1275, 255),
                              this);
    retryCommand = MakeCommand(QStringLiteral("Повторить неотправленные"), MailingWindowNames::Retry,
                               TwipsRect(60, 6390, 2640, 255), this);
    chkUnknown = new QCheckBox(QStringLiteral("и с неизвестным исходом"), this);
    chkUnknown->setObjectName(QLatin1String(MailingWindowNames::AlsoUnknown));
    chkUnknown->setGeometry(TwipsRect(2760, 6390, 2400, 255));
    chkUnknown->setFont(UiFont());
    chkUnknown->setAccessibleDescription(
        QStringLiteral("Отправить снова и тем, чьё сообщение шлюз мог уже принять: возможно второе SMS"));
    closeCommand = MakeCommand(QStringLiteral("закрыть форму"), MailingWindowNames::Close,
                               TwipsRect(kWidth - 120 - 1500, 6060, 1500, 255), this);
    laterCommand = MakeCommand(QStringLiteral("отправить позже…"), MailingWindowNames::SendLater,
                               TwipsRect(1395, 6060, 1800, 255), this);
    laterCommand->setToolTip(QStringLiteral("Поставить сообщения ожидающим получателям в очередь на выбранное время"));
    laterCommand->setVisible(bool(m_settings.sendLater));

    addNumberCommand->setAccessKey(QChar(u'Д'));
    addBookCommand->setAccessKey(QChar(u'К'));
    addGroupCommand->setAccessKey(QChar(u'Г'));
    removeCommand->setAccessKey(QChar(u'У'));
    sendCommand->setAccessKey(QChar(u'О'));
    laterCommand->setAccessKey(QChar(u'Ж'));
    stopCommand->setAccessKey(QChar(u'С'));
    retryCommand->setAccessKey(QChar(u'П'));
    closeCommand->setAccessKey(QChar(u'З'));

    setTabOrder(grdRecipients, txtNumber);
    setTabOrder(txtNumber, addNumberCommand);
    setTabOrder(addNumberCommand, addBookCommand);
    setTabOrder(addBookCommand, addGroupCommand);
    setTabOrder(addGroupCommand, removeCommand);
    setTabOrder(removeCommand, txtText);
    setTabOrder(txtText, sendCommand);
    setTabOrder(sendCommand, laterCommand);
    setTabOrder(laterCommand, stopCommand);
    setTabOrder(stopCommand, retryCommand);
    setTabOrder(retryCommand, chkUnknown);
    setTabOrder(chkUnknown, closeCommand);
    CloseOnEscape(this, closeCommand);

    connect(addNumberCommand, &CommandLabel::clicked, this, &MailingWindow::addNumberCommand_Click);
    connect(txtNumber, &QLineEdit::returnPressed, this, &MailingWindow::addNumberCommand_Click);
    // The number box keeps its Enter, which adds the number.
    SetMainCommand(this, sendCommand,
                   [this] { return m_mailing->rowCount() > 0 && !m_mailing->running() && !txtNumber->hasFocus(); });
    connect(addBookCommand, &CommandLabel::clicked, this, &MailingWindow::addBookCommand_Click);
    connect(addGroupCommand, &CommandLabel::clicked, this, &MailingWindow::addGroupCommand_Click);
    connect(removeCommand, &CommandLabel::clicked, this, &MailingWindow::removeCommand_Click);
    connect(sendCommand, &CommandLabel::clicked, this, &MailingWindow::sendCommand_Click);
    connect(laterCommand, &CommandLabel::clicked, this, &MailingWindow::laterCommand_Click);
    connect(stopCommand, &CommandLabel::clicked, this, &MailingWindow::stopCommand_Click);
    connect(retryCommand, &CommandLabel::clicked, this, &MailingWindow::retryCommand_Click);
    connect(closeCommand, &CommandLabel::clicked, this, &MailingWindow::closeCommand_Click);
    connect(m_mailing, &Mailing::progressChanged, this, &MailingWindow::onProgress);
    connect(m_mailing, &Mailing::rowChanged, this, &MailingWindow::updateCommands);
    connect(m_mailing, &Mailing::finished, this, &MailingWindow::onFinished);
    connect(m_mailing, &Mailing::journalFailed, this, &MailingWindow::showJournalErrors);

    if (m_settings.draft)
        connect(m_settings.draft, &ComposeDraft::changed, this, &MailingWindow::refreshCompose);
    refreshCompose();
    showCount(0);
    updateCommands();
    // Where the first number is typed.
    txtNumber->setFocus();
}

MailingWindow::~MailingWindow() = default;

// Null while no picker exists, as the QPointer clears itself when the dialog is destroyed. Defined
// here because the conversion needs the full BookPicker type.
BookPicker *MailingWindow::bookPicker() const
{
    return m_picker;
}

GroupPicker *MailingWindow::groupPicker() const
{
    return m_groupPicker;
}

void MailingWindow::addRecipients(const QList<MailingRecipient> &recipients)
{
    const int before = m_mailing->rowCount();
    int noDigit = 0;
    const int merged = m_mailing->addRecipients(recipients, &noDigit);
    showCount(merged);
    if (noDigit > 0) {
        m_countText += QStringLiteral(" Не добавлено номеров без цифр: %1 (в номере нет ни одной цифры).").arg(noDigit);
        showStatus();
    }
    refreshCompose();  // the longest text may be a new row's
    if (before == 0 && m_mailing->rowCount() > 0)
        grdRecipients->setCurrentIndex(m_model->index(0, 0));
    updateCommands();
}

ComposeSnapshot MailingWindow::snapshot() const
{
    if (!m_settings.draft)
        return {};
    return {m_settings.draft->sender(), m_settings.draft->text()};
}

void MailingWindow::refreshCompose()
{
    const ComposeSnapshot now = snapshot();
    lbSender->setText(ShownText(now.name));
    if (!m_mailing->running()) {
        m_mailing->setText(now.text);
        if (!m_mailing->text().isPlain() && !m_namesLoaded)
            loadNames(false);
    }
    // With fields, the longest text a recipient gets.
    const int left = kMessageLimit - m_mailing->longestText();
    lbLeft->setText(QString::number(left));
    // Red only when something is wrong (no text, or a recipient's text too
    // long); otherwise as the main window's counter.
    SetTextColor(lbLeft, now.text.isEmpty() || left < 0 ? Colors::Red : palette().color(QPalette::WindowText));
    lbFields->setText(m_mailing->text().error());
    lbFields->setAccessibleName(lbFields->text());
    const QString shown = NormalizeLineBreaks(now.text);
    if (txtText->toPlainText() != shown)
        txtText->setPlainText(shown);
}

QString MailingWindow::progressText() const
{
    if (m_mailing->runTotal() == 0)
        return {};
    QString text = QStringLiteral("Рассылка: %1 из %2").arg(m_mailing->runDone()).arg(m_mailing->runTotal());
    // The request in flight may take up to its timeout after "Остановить".
    if (m_mailing->stopping())
        text += QStringLiteral(", ") + kStopping;
    return text;
}

void MailingWindow::showCount(int merged)
{
    QString text = QStringLiteral("Получателей: %1.").arg(m_mailing->rowCount());
    if (merged > 0)
        text += QStringLiteral(" Повторяющихся номеров объединено: %1.").arg(merged);
    m_countText = text;
    showStatus();
}

void MailingWindow::showStatus()
{
    const QString text = m_mailing->stopping() ? QStringLiteral("Рассылка ") + kStopping : m_countText;
    lbRecipients->setText(text);
    lbRecipients->setAccessibleName(text);
}

void MailingWindow::updateCommands()
{
    const bool running = m_mailing->running();
    const QList<std::pair<QWidget *, bool>> commands{
        {sendCommand, !running},     {laterCommand, !running},     {stopCommand, running && !m_mailing->stopping()},
        {retryCommand, !running},    {addNumberCommand, !running}, {addBookCommand, !running},
        {addGroupCommand, !running}, {removeCommand, !running},
    };
    // Enabled first: a command that is disabled while it has the focus hands
    // it on to the next one enabled (the send's to "Остановить", the stop's
    // back to "отправить").
    const bool stopHadFocus = stopCommand->hasFocus();
    for (const auto &[command, enabled] : commands) {
        if (enabled)
            command->setEnabled(true);
    }
    for (const auto &[command, enabled] : commands) {
        if (!enabled)
            command->setEnabled(false);
    }
    if (stopHadFocus && !stopCommand->isEnabled() && !running)
        (m_mailing->count(Mailing::State::NotSent) > 0 ? retryCommand : sendCommand)->setFocus(Qt::OtherFocusReason);
}

void MailingWindow::addNumberCommand_Click()
{
    if (m_mailing->running())
        return;
    const QString number = FieldText(txtNumber);
    if (number.trimmed().isEmpty()) {
        ShowMessage(this, MessageIcon::Critical, kTitle, QStringLiteral("Введите номер получателя."));
        return;
    }
    // Kept in the box, so that the user can mend it.
    const RecipientNumber check = CheckRecipientNumber(number);
    if (check == RecipientNumber::NoDigit) {
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    QStringLiteral("Номер «%1» не добавлен: в номере нет ни одной цифры.").arg(number));
        return;
    }
    addRecipients({{QString(), number}});
    txtNumber->clear();
    if (check == RecipientNumber::Letters) {
        ShowMessage(
            this, MessageIcon::Warning, kTitle,
            QStringLiteral("Номер «%1» добавлен, но в номере есть буквы: проверьте, что он набран верно.").arg(number));
    }
}

void MailingWindow::addBookCommand_Click()
{
    if (m_mailing->running())
        return;
    // One picker at a time: a second click brings the open one to the front.
    if (m_picker) {
        m_picker->raise();
        m_picker->activateWindow();
        return;
    }
    const AddressBookReadResult book = ReadAddressBook(m_settings.folder);
    // A missing file is no error here; it goes on to the check for an empty book.
    if (book.status != AddressBookReadResult::Ok && book.status != AddressBookReadResult::Missing) {
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    MessageLines({QStringLiteral("Адресную книгу не удалось прочитать."), book.error}));
        return;
    }
    if (book.book.isEmpty()) {
        ShowMessage(this, MessageIcon::Information, kTitle, QStringLiteral("Адресная книга пуста."));
        return;
    }
    m_picker = new BookPicker(book.book, this);
    connect(m_picker, &BookPicker::recipientsChosen, this, &MailingWindow::addRecipients);
    // Back where the user was.
    connect(m_picker, &QDialog::finished, this, [this] {
        activateWindow();
        addBookCommand->setFocus(Qt::OtherFocusReason);
    });
    // open() returns at once and does not block, so the choice and the closing arrive through the
    // two connections above, which must be made first.
    m_picker->open();
}

void MailingWindow::addGroupCommand_Click()
{
    if (m_mailing->running())
        return;
    if (m_groupPicker) {
        m_groupPicker->raise();
        m_groupPicker->activateWindow();
        return;
    }
    const GroupsRead groups = GroupsFile(m_settings.folder).read();
    if (groups.status == GroupsRead::Unreadable) {
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    MessageLines({QStringLiteral("Группы не удалось прочитать."), groups.error}));
        return;
    }
    if (groups.groups.isEmpty()) {
        ShowMessage(this, MessageIcon::Information, kTitle,
                    QStringLiteral("Групп пока нет: их создают в окне «Группы» (Адресная книга → Группы…)."));
        return;
    }
    m_groupPicker = new GroupPicker(groups.groups, this);
    connect(m_groupPicker, &GroupPicker::groupChosen, this, &MailingWindow::addGroup);
    connect(m_groupPicker, &QDialog::finished, this, [this] {
        activateWindow();
        addGroupCommand->setFocus(Qt::OtherFocusReason);
    });
    m_groupPicker->open();
}

void MailingWindow::addGroup(const ContactGroup &group)
{
    // Each member as the book has it now; one that left the book by its
    // number alone.
    const AddressBookReadResult book = ReadAddressBook(m_settings.folder);
    QHash<QString, MailingRecipient> byKey;
    book.book.forEach([&byKey](qsizetype, const AddressBookEntries::Fieldviews &fields) {
        const QString key = PhoneKey(fields[2].toString());
        if (!key.isEmpty() && !byKey.contains(key))
            byKey.insert(key, {RecipientName(fields[0].toString(), fields[1].toString()), fields[2].toString()});
        return true;
    });
    QList<MailingRecipient> recipients;
    recipients.reserve(group.members.size());
    for (const QString &key : group.members)
        recipients.append(byKey.value(key, {QString(), key}));
    addRecipients(recipients);
}

void MailingWindow::removeCommand_Click()
{
    QList<int> rows;
    for (const QModelIndex &index : grdRecipients->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty() && grdRecipients->currentIndex().isValid())
        rows.append(grdRecipients->currentIndex().row());
    if (rows.isEmpty() || !m_mailing->removeRows(rows))
        return;
    showCount(0);
    refreshCompose();
    if (m_mailing->rowCount() > 0)
        grdRecipients->setCurrentIndex(m_model->index(std::min(rows.first(), m_mailing->rowCount() - 1), 0));
}

std::optional<ComposeSnapshot> MailingWindow::composeForSend()
{
    refreshCompose();
    const ComposeSnapshot now = snapshot();
    // The name is emptied after a delivery with "Очистка формы после
    // доставки" on, and it cannot be typed here: say where it goes, not
    // that the gateway failed.
    if (now.name.isEmpty()) {
        ShowMessage(this, MessageIcon::Warning, QStringLiteral("Рассылка: нет имени отправителя"),
                    QStringLiteral("Впишите ваше имя в главном окне"));
        return std::nullopt;
    }
    QStringList empty;
    if (now.text.isEmpty())
        empty.append(QStringLiteral("нет текста сообщения («Текст сообщения» в главном окне)"));
    if (!empty.isEmpty()) {
        ShowMessage(this, MessageIcon::Critical, QStringLiteral("Ошибка шлюза"),
                    MessageLines(QStringList{QStringLiteral("Заполните все поля!")} + empty));
        return std::nullopt;
    }
    const MailingText fields(now.text);
    if (!fields.error().isEmpty()) {
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    MessageLines({QStringLiteral("В тексте сообщения %1.").arg(fields.error()),
                                  QStringLiteral("Поля: {Имя} и {Фамилия}; фигурные скобки пишутся как {{ и }}."),
                                  QStringLiteral("Ничего не отправлено.")}));
        return std::nullopt;
    }
    // The names as the book has them now.
    if (!fields.isPlain() && !loadNames(true))
        return std::nullopt;
    return now;
}

bool MailingWindow::loadNames(bool tell)
{
    const AddressBookReadResult book = ReadAddressBook(m_settings.folder);
    if (book.status != AddressBookReadResult::Ok && book.status != AddressBookReadResult::Missing) {
        if (tell)
            ShowMessage(this, MessageIcon::Critical, kTitle,
                        MessageLines({QStringLiteral("Адресную книгу не удалось прочитать: имена для полей "
                                                     "сообщения взять неоткуда."),
                                      book.error, QStringLiteral("Ничего не отправлено.")}));
        return false;
    }
    m_mailing->setNames(NamesByPhoneKey(book.book));
    m_namesLoaded = true;
    return true;
}

bool MailingWindow::refuseWithoutWaiting()
{
    if (m_mailing->count(Mailing::State::Waiting) > 0)
        return false;
    ShowMessage(this, MessageIcon::Critical, kTitle,
                m_mailing->rowCount() == 0 ? QStringLiteral("Добавьте получателей.")
                                           : QStringLiteral("Нет получателей, ожидающих отправки."));
    return true;
}

void MailingWindow::laterCommand_Click()
{
    if (m_mailing->running() || !m_settings.sendLater)
        return;
    if (refuseWithoutWaiting())
        return;
    const std::optional<ComposeSnapshot> now = composeForSend();
    if (!now)
        return;
    // Each as its recipient gets it now: the fields are filled here, with the
    // book's names of this moment, and the counter's rule holds for each.
    m_mailing->setText(now->text);
    QList<SendRequest> messages;
    QStringList tooLong;
    for (int row = 0; row < m_mailing->rowCount(); ++row) {
        if (m_mailing->row(row).state != Mailing::State::Waiting)
            continue;
        if (const QString why = m_mailing->tooLongText(row); !why.isEmpty()) {
            tooLong.append(QStringLiteral("%1: %2").arg(m_mailing->row(row).recipient.phone, why));
            continue;
        }
        messages.append({m_mailing->row(row).recipient.phone, now->name, m_mailing->finalText(row)});
    }
    if (!tooLong.isEmpty()) {
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    MessageLines(QStringList{QStringLiteral("Не помещаются в одно сообщение:")} + tooLong
                                 + QStringList{QStringLiteral("Ничего не запланировано.")}));
        return;
    }
    m_settings.sendLater(this, messages);
}

void MailingWindow::rowsScheduled(const QString &text)
{
    QList<int> waiting;
    for (int row = 0; row < m_mailing->rowCount(); ++row) {
        if (m_mailing->row(row).state == Mailing::State::Waiting)
            waiting.append(row);
    }
    m_mailing->removeRows(waiting);
    showCount(0);
    lbRecipients->setText(text);
    updateCommands();
}

void MailingWindow::sendCommand_Click()
{
    if (m_mailing->running())
        return;
    if (refuseWithoutWaiting())
        return;
    const std::optional<ComposeSnapshot> now = composeForSend();
    if (!now)
        return;
    m_endText.clear();
    m_mailing->start(now->name, now->text);
    showJournalErrors();
    updateCommands();
}

void MailingWindow::stopCommand_Click()
{
    m_mailing->stop();
    updateCommands();
    onProgress();
}

void MailingWindow::retryCommand_Click()
{
    if (m_mailing->running())
        return;
    const bool unknown = chkUnknown->isChecked();
    const int unknownRows = m_mailing->count(Mailing::State::Unknown);
    if (m_mailing->count(Mailing::State::NotSent) == 0 && !(unknown && unknownRows > 0)) {
        // Rows the gateway may have taken are not "not sent": say they are
        // there and what sends them again.
        ShowMessage(
            this, MessageIcon::Information, kTitle,
            unknownRows == 0
                ? QStringLiteral("Неотправленных сообщений нет.")
                : MessageLines(
                    {QStringLiteral("Неотправленных сообщений нет. С неизвестным исходом: %1.").arg(unknownRows),
                     QStringLiteral("Чтобы отправить их снова, отметьте «и с неизвестным "
                                    "исходом» и нажмите «Повторить неотправленные».")}));
        return;
    }
    const std::optional<ComposeSnapshot> now = composeForSend();
    if (!now)
        return;
    m_endText.clear();
    m_mailing->retryNotSent(now->name, now->text, unknown);
    showJournalErrors();
    updateCommands();
}

void MailingWindow::showJournalErrors()
{
    // The rows keep their outcomes; this line says what the journal lacks.
    QStringList lines;
    for (const QString &error : m_mailing->journalErrors())
        lines << QStringLiteral("в журнал не записано: %1").arg(error);
    const QString text = lines.join(QLatin1Char('\n'));
    lbJournal->setText(lines.value(0));
    lbJournal->setToolTip(text);
    lbJournal->setAccessibleName(text);
    lbJournal->setVisible(!lines.isEmpty());
}

void MailingWindow::closeCommand_Click()
{
    close();
}

void MailingWindow::onProgress()
{
    const QString text = progressText();
    setWindowTitle(text.isEmpty() ? kTitle : text);
    // Screen readers speak the active window's new title: the progress is
    // heard without an announcement of its own.
    showStatus();
    emit progressChanged(m_mailing->running() ? text : QString());
}

void MailingWindow::onFinished()
{
    updateCommands();
    // The same words as the rows' states.
    Mailing::Row delivered;
    delivered.state = Mailing::State::Delivered;
    QStringList counts{
        QStringLiteral("%1 %2").arg(Mailing::stateText(delivered)).arg(m_mailing->count(Mailing::State::Delivered)),
        QStringLiteral("%1 %2").arg(OutcomeText(SendOutcome::NotSent)).arg(m_mailing->count(Mailing::State::NotSent))};
    if (const int unknown = m_mailing->count(Mailing::State::Unknown); unknown > 0)
        counts << QStringLiteral("%1 %2").arg(OutcomeText(SendOutcome::Unknown)).arg(unknown);
    if (const int waiting = m_mailing->count(Mailing::State::Waiting); waiting > 0)
        counts << QStringLiteral("остановлено, ожидают %1").arg(waiting);
    m_endText = QStringLiteral("Рассылка закончена: %1").arg(counts.join(QLatin1String(", ")));
    Announce(this, m_endText);
    onProgress();
    if (m_closeWhenStopped)
        close();
}

bool MailingWindow::hasResults() const
{
    return m_mailing->rowCount() > m_mailing->count(Mailing::State::Waiting);
}

void MailingWindow::closeEvent(QCloseEvent *event)
{
    // However it is closed (Esc too): what each recipient got is only here.
    if (!m_closeWhenStopped && !m_mailing->running() && hasResults()
        && !AskQuestion(this, kTitle,
                        MessageLines({QStringLiteral("Итоги рассылки в этом окне будут потеряны."),
                                      QStringLiteral("Закрыть окно?")}))) {
        event->ignore();
        return;
    }
    if (m_mailing->running()) {
        if (!m_closeWhenStopped
            && !AskQuestion(this, kTitle,
                            MessageLines({QStringLiteral("Рассылка ещё идёт."),
                                          QStringLiteral("Остановить её и закрыть окно? Окно закроется, когда "
                                                         "закончится отправка текущего сообщения.")}))) {
            event->ignore();
            return;
        }
        // Closed once the request in flight has ended.
        m_closeWhenStopped = true;
        m_mailing->stop();
        updateCommands();
        if (m_mailing->running()) {
            event->ignore();
            return;
        }
    }
    emit progressChanged(QString());
    QWidget::closeEvent(event);
}

}  // namespace telvoro
