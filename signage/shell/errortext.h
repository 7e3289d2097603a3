// What the signage client shows a person of an error: the messages of the
// exception chain without the places in the source (the server's refusal
// "[SvrObject::deleteNode, src/dornhall/svrobject:87]" is for the log, not
// for the box). A server's failure arrives in its peer form, in process as
// over the wire: a database failure names the database's reason, never the
// statement.
#pragma once

class QString;
class QWidget;

/// The text of the exception being handled: whatAll for an IException,
/// what() for any other std::exception, "unknown error" for anything else.
/// Only inside a catch block.
QString currentErrorText();

/// A critical box titled "Error" (in the user's language) with
/// currentErrorText(). The catch-all of the client's slots and event
/// handlers. Only inside a catch block.
void showCurrentError(QWidget *parent);
