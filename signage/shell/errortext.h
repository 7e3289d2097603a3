// What the signage client shows a person of an error: the messages of the
// exception chain without the places in the source (the server's refusal
// "[SvrObject::deleteNode, src/dornhall/svrobject:87]" is for the log, not
// for the box) and without the SQL statement a database message quotes.
#pragma once

class QString;
class QWidget;

/// `text` with each line cut where it quotes an SQL statement (a statement's
/// first word, such as "DELETE", at the start of the line or after ": ");
/// a line that is only a statement is dropped.
QString withoutStatements(const QString &text);

/// The text of the exception being handled: whatAll for an IException,
/// what() for any other std::exception, "unknown error" for anything else;
/// withoutStatements of it. Only inside a catch block.
QString currentErrorText();

/// A critical box titled "Error" (in the user's language) with
/// currentErrorText(). The catch-all of the client's slots and event
/// handlers. Only inside a catch block.
void showCurrentError(QWidget *parent);
