#pragma once

#include <QString>

// Masks the secrets that may travel inside a text before it is shown or stored: the value of
// every "vCode=" (an API verification code in a URL or form body), the values of "Password="
// and "PWD=" (connection strings, proxy settings) and those of the OAuth forms: "refresh_token=",
// "access_token=", "code_verifier=", "client_secret=", and "code=" and "token=" where each is a
// key of its own (after "?", "&", ";", a blank or at the start; "errorcode=" and the public
// "code_challenge=" stay). Keys are matched regardless of case. A value becomes "***": a value
// in double quotes up to its closing quote, a known secret (RegisterSecret) standing there as a
// whole, even when it holds a blank, "&" or ";", and any other value up to the next "&", ";" or
// blank.
// "keyID=1&vCode=abc&x=2" -> "keyID=1&vCode=***&x=2".
// The string values of the JSON members "refresh_token" and "access_token" become "***" inside
// their quotes, and so do the credentials of an "Authorization:" line after their scheme
// ("Authorization: Bearer ***").
QString MaskSecrets(const QString& text);

// Makes a secret value known to MaskSecrets (verification codes as they are loaded, proxy and
// database passwords as they are read). Empty values are ignored.
void RegisterSecret(const QString& value);
// Whether `text` is exactly a known secret (so a trace argument that is one can be masked).
bool IsKnownSecret(const QString& text);

// Replaces every occurrence of the literal `secret` in `text` with "***", but only for a secret
// that cannot be mistaken for the data a log holds: at least kMinLiteralSecret characters and
// not a number. A shorter or numeric secret ("1000", an account key as well) is masked only
// where it stands as the value of its key (MaskSecrets).
inline constexpr int kMinLiteralSecret = 6;
bool IsDistinctiveSecret(const QString& secret);
QString MaskLiteralSecret(const QString& text, const QString& secret);
