/*
 * Turns a contact file into a ContactLoad: the checked bytes, the parse, and a plan made against
 * the address book. LoadContactFile reads the file and the book from disk, while ReloadCsv works
 * from bytes and a book handed to it; both end in TakeParse. Failures travel inside the result as
 * text. ContactLoader runs such a job on the global pool, emits finished, and then holds the
 * result for take.
 */
#include "contacts/contactload.h"

#include "addressbook/addressbookfile.h"

#include <QPromise>
#include <QThreadPool>

namespace telvoro {

namespace {

// load.book must be filled before the call, because the plan is made against it. After a parse
// error the plan stays empty.
void TakeParse(ContactLoad &load, ContactParse parse)
{
    load.error = std::move(parse.error);
    load.warnings = std::move(parse.warnings);
    load.moreWarnings = parse.moreWarnings;
    if (load.error.isEmpty())
        load.plan = ImportPlan(std::move(parse.contacts), load.book);
}

}  // namespace

ContactLoad LoadContactFile(const QString &path, const QString &folder)
{
    ContactLoad load;
    load.file = ReadContactFile(path);
    if (!load.file.ok()) {
        load.error = load.file.error;
        return load;
    }
    AddressBookReadResult book = ReadAddressBook(folder);
    // A missing address book does not stop the import. Any other failure goes to bookError, not
    // error, and the bytes just read are dropped.
    if (book.status != AddressBookReadResult::Ok && book.status != AddressBookReadResult::Missing) {
        load.bookError = book.error;
        load.file = ContactFileRead();
        return load;
    }
    load.book = std::move(book.book);
    ContactParse parse = ParseContacts(load.file, load.layout);
    // A vCard is read once; only a CSV is read again, with another mapping.
    if (load.file.format == ContactFormat::VCard)
        load.file.bytes = QByteArray();
    TakeParse(load, std::move(parse));
    return load;
}

ContactLoad ReloadCsv(ContactFileRead file, const CsvLayout &layout, bool detect, const AddressBookEntries &book)
{
    ContactLoad load;
    load.file = std::move(file);
    load.book = book;
    load.layout = layout;
    if (detect) {
        QString error;
        // Detection writes into load.layout, so a failure puts the requested layout back.
        if (!DetectCsvLayout(load.file.bytes, layout.encoding, load.layout, error)) {
            load.error = error;
            load.layout = layout;
            return load;
        }
    }
    TakeParse(load, ParseCsv(load.file.bytes, load.layout));
    return load;
}

ContactLoader::ContactLoader(QObject *parent)
    : QObject(parent)
{}

ContactLoader::~ContactLoader() = default;

void ContactLoader::start(std::function<ContactLoad()> job)
{
    // Shared, because a QPromise cannot be copied and the pool's lambda must keep it alive after
    // start returns, even when this loader is gone.
    auto promise = std::make_shared<QPromise<ContactLoad>>();
    // Destroying the earlier watcher cuts its connection, which is how the result of a load that
    // was overtaken gets dropped.
    m_watcher = std::make_unique<QFutureWatcher<ContactLoad>>();
    QFutureWatcher<ContactLoad> *watcher = m_watcher.get();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (m_watcher.get() != watcher)
            return;
        QFuture<ContactLoad> future = watcher->future();
        m_result = future.resultCount() > 0 ? future.takeResult() : ContactLoad();
        // Deleted on the next turn: this is its own signal.
        m_watcher.release()->deleteLater();
        // m_watcher is already empty here, so a slot sees isRunning as false and may call take or
        // start.
        emit finished();
    });
    // Set after connect, so that a load that ends at once cannot finish unheard.
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, job = std::move(job)] {
        promise->addResult(job());
        promise->finish();
    });
}

ContactLoad ContactLoader::take()
{
    return std::exchange(m_result, ContactLoad());
}

}  // namespace telvoro
