#include "sending/composedraft.h"

namespace telvoro {

void ComposeDraft::set(const QString &sender, const QString &text)
{
    if (sender == m_sender && text == m_text)
        return;
    m_sender = sender;
    m_text = text;
    emit changed();
}

}  // namespace telvoro
