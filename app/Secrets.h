#pragma once

#include <QString>

// Masks the secrets that may travel inside a text before it is shown or stored: the value of
// every "vCode=" (an API verification code in a URL or form body) and the values of
// "Password=" and "PWD=" (connection strings, proxy settings). Keys are matched regardless of
// case; a value runs up to the next "&", ";" or blank and becomes "***".
// "keyID=1&vCode=abc&x=2" -> "keyID=1&vCode=***&x=2".
QString MaskSecrets(const QString& text);

// Replaces every occurrence of the literal `secret` in `text` with "***". Secrets shorter than
// kMinLiteralSecret characters are left alone: masking them would garble ordinary words.
inline constexpr int kMinLiteralSecret = 4;
QString MaskLiteralSecret(const QString& text, const QString& secret);
