#pragma once

#include <QString>

namespace telvoro {

// One message as the user composed it; text with CR LF line breaks. The
// same whole goes to the gateway's form and to the journal's record.
struct SendRequest
{
    QString phone, name, text;
};

}  // namespace telvoro
