#pragma once
// Passwords written in the user info of a crawl's start URLs ("http://user:secret@host/").
// They never leave the process: the crawl works with the redacted form of its URLs
// ("http://user:xxxxx@host/"), so rows, link records, crawl paths, events, answers, logs and
// files all carry that form and still match each other, and the HTTP client puts the password
// back only into the request itself. The passwords are kept until the next crawl starts, so a
// later re-check of the crawl's pages can still sign in.

#include <string>
#include <string_view>

namespace zv {

// Drops every kept password (a new crawl starts).
void forgetURLPasswords();

// Keeps the password of an absolute URL's user info for its scheme, host and user, and returns
// the URL redacted. A URL without a password is returned unchanged.
std::string keepURLPassword(const std::string& urlText);

// The URL to send: a redacted URL whose scheme, host and user have a kept password gets it back;
// any other URL is returned unchanged.
std::string urlWithKeptPassword(const std::string& urlText);

// The reverse, for URLs the transport hands back (redirect targets): a kept password in the
// user info is replaced by "xxxxx".
std::string urlWithoutKeptPassword(const std::string& urlText);

// Redacts the password of every URL written in a text (a start URL as typed, with or without a
// scheme, or a URL list): the text between "user:" and "@" of each URL's authority.
std::string redactURLPasswordsInText(std::string_view text);

}  // namespace zv
