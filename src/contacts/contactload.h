#pragma once

#include "addressbook/addressbookentries.h"
#include "contacts/contacttext.h"
#include "contacts/csv.h"
#include "contacts/importplan.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The import's reading of a file, made on a worker thread so that the
// windows keep answering while a large file is read: the checked read, the
// parse and the plan with its checks and duplicates.
namespace telvoro {

struct ContactLoad
{
    ContactFileRead file;  // CSV: kept for a read with another encoding or mapping; vCard: its bytes freed
    CsvLayout layout;      // CSV: as found, or as asked for
    QStringList warnings;
    qsizetype moreWarnings = 0;
    QString error;      // user-facing: the file, or its contents, cannot be imported
    QString bookError;  // the address book could not be read (LoadContactFile only)
    AddressBookEntries book;
    ImportPlan plan;
};

// Reads path and the address book of folder, and plans the import.
ContactLoad LoadContactFile(const QString &path, const QString &folder);
// The CSV of file read again: with layout's mapping, or, when detect is
// set, with the separator, header and mapping found anew for layout's
// encoding.
ContactLoad ReloadCsv(ContactFileRead file, const CsvLayout &layout, bool detect, const AddressBookEntries &book);

// Runs one load at a time on the global thread pool and says when it is
// done, on the thread it lives in. A load started while another runs takes
// its place: the other's result is dropped. Destroyed while a load runs, it
// drops that result too; the pool lets the load finish.
class ContactLoader : public QObject
{
    Q_OBJECT
public:
    explicit ContactLoader(QObject *parent = nullptr);
    ~ContactLoader() override;

    void start(std::function<ContactLoad()> job);
    bool isRunning() const { return m_watcher != nullptr; }
    // After finished: the result, once.
    ContactLoad take();

signals:
    void finished();

private:
    std::unique_ptr<QFutureWatcher<ContactLoad>> m_watcher;
    ContactLoad m_result;
};

}  // namespace telvoro
