// Changes a template over and over, for the tests of a writer killed in the
// middle of a save:
//
//   telvoro-templateswriter FOLDER NAME
//
// Replaces the text of the template NAME in FOLDER's templates file again
// and again with "<n mod 1000>" and the text from its first space on, so
// that the other templates and the rest of the text stay. Prints as
// WriteUntilKilled says.

#include "support/killedwriter.h"
#include "templates/templatesfile.h"

#include <QCoreApplication>

using namespace telvoro;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const TemplatesFile file(args.at(1));
    const QString name = args.at(2);
    WriteUntilKilled([&](qint64 n) {
        MessageTemplate old;
        for (const MessageTemplate &item : file.read().templates) {
            if (item.name == name)
                old = item;
        }
        return file.replace(old, {name, QString::number(n % 1000) + old.text.mid(old.text.indexOf(u' '))});
    });
}
