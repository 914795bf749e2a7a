#pragma once

// The journal that the journal windows' tests start from: four attempts,
// oldest first: delivered, not sent, unknown, and one never finished (its
// program ended in the middle of the send).

#include "journal/journal.h"

#include <QList>
#include <QString>

namespace telvoro::testkit {

struct SampleSend
{
    QString phone, name, text;
    SendOutcome outcome;
    QString reason;
    bool finished = true;
};

inline const QList<SampleSend> &SampleSends()
{
    static const QList<SampleSend> sends = {
        {"+79001112233", "Иван", "Привет, мир\r\nвторая строка", SendOutcome::Delivered, "Шлюз ответил: 200 OK"},
        {"+79004445566", "Пётр", "ЁЛКА зелёная", SendOutcome::NotSent, "Шлюз ответил: 500 Internal Server Error"},
        {"+78120000000", "Мария", "tab\there", SendOutcome::Unknown, "Нет ответа от шлюза за 60 с"},
        {"+70000000001", "Ольга", "оборвалась", SendOutcome::Unknown, QString(), false},
    };
    return sends;
}

// SampleSends written into folder's journal by a Journal object of its own,
// as another program would: its unfinished attempt is not one the tested
// program runs. ids gets the records' ids in order. False when a record
// could not be begun or finished.
inline bool WriteSampleJournal(const QString &folder, QList<qint64> *ids)
{
    Journal journal(folder);
    ids->clear();
    for (const SampleSend &sent : SampleSends()) {
        const auto id = journal.begin({sent.phone, sent.name, sent.text});
        if (!id)
            return false;
        *ids << *id;
        if (sent.finished && !journal.finish(*id, sent.outcome, sent.reason))
            return false;
    }
    return true;
}

}  // namespace telvoro::testkit
