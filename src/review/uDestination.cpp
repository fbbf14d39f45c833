/*
 * Settles which QuickBooks account a statement posts to and lets the user change it.
 * EnsureDestination tries its sources in a fixed order and stops at the first that answers: an
 * earlier change, the file's name, a stored link, the other kind of account, the choice made at
 * sending, and last the user. Both it and ChangeDestination hand the result to ApplyDestination,
 * which sets the destination, saves it in the queue rows and fills the header. TDestState carries
 * the file's name and the link's details between them, and AliasHit and LinkOrigin must be set
 * before ApplyDestination reads them.
 */
#include "uDestination.h"

#include "uReviewLists.h"

#include "platform/uErrors.h"
#include "platform/uMemTable.h"

#include <exception>

namespace {

QString OtherKindWord(TAcctKind kind)
{
    return AcctKindWord(kind == akBank ? akCreditCard : akBank);
}

void Line(TDestinationRun &run, const QString &text)
{
    // The hooks of the run are optional; an empty one is skipped, so these helpers spare the
    // callers the test.
    if (run.Progress)
        run.Progress(text);
}

QString Quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

bool SameName(const QString &a, const QString &b)
{
    // Names are compared in normalised form, so a difference that NormaliseAcctName evens out does
    // not count as another account.
    return NormaliseAcctName(a) == NormaliseAcctName(b);
}

QString QueueText(TMemTable *queue, const char *field)
{
    try {
        // A closed or empty table has no row to read and gives the same empty text as a missing
        // field; the caller then falls back to the destination's own name.
        if (!queue || !queue->Active() || queue->IsEmpty())
            return {};
        const TField *f = queue->FindField(QLatin1String(field));
        return f ? f->AsString().trimmed() : QString();
    } catch (const std::exception &) {
        return {};   // an unreadable row counts as empty, as a missing field does
    }
}

QString Lookup(TDestinationRun &run, const QString &name)
{
    // Empty means no link, whether the lookup found none or there is no hook.
    return run.LookupAlias ? run.LookupAlias(run.ClientID, name, run.Kind).trimmed() : QString();
}

QString Origin(TDestinationRun &run)
{
    // AliasSource takes no name, and each call here follows a Lookup of the statement's name; keep
    // that order.
    return run.AliasSource ? run.AliasSource() : QString();
}

void Busy(TDestinationRun &run, bool busy)
{
    if (run.Hourglass)
        run.Hourglass(busy);
}

bool Load(TDestinationRun &run, TAcctKind kind, QStringList &list, QString &error)
{
    // A missing hook counts as a failed read, with error left as the caller passed it.
    return run.LoadAccounts && run.LoadAccounts(kind, list, error);
}

// A chosen account applied, remembered when asked, and its progress line.
void ApplyChoice(TDestinationRun &run, TDestState &state, const TAcctPickResult &choice, bool linked,
                 const QString &rememberFor)
{
    ApplyDestination(run, state, choice.Chosen, choice.CreateNew, linked);
    // The link is stored under rememberFor, the name the file uses, so that the next statement
    // with that name finds the chosen account.
    if (choice.Remember && run.RememberAlias)
        run.RememberAlias(run.ClientID, rememberFor, choice.Chosen, run.Kind);
    const QString kind = AcctKindWord(run.Kind);
    if (choice.CreateNew)
        Line(run, QStringLiteral("A new ") + kind + QStringLiteral(" ") + Quoted(choice.Chosen) +
                      QStringLiteral(" will be created in QuickBooks."));
    else
        Line(run, QStringLiteral("Posting to ") + Quoted(choice.Chosen) + QStringLiteral("."));
}

// Writes a field of a row when it differs. False when the write failed: that edit is cancelled and
// error holds why.
[[nodiscard]] bool WriteRow(TMemTable *table, const char *field, const QString &value, bool keepFileName, QString &error)
{
    // Nothing to write counts as success, so a run without this table logs no warning.
    if (!table || !table->Active() || table->IsEmpty())
        return true;
    TField *f = table->FindField(QLatin1String(field));
    // An equal value is not written again, which spares an edit and a post.
    if (!f || f->AsString() == value)
        return true;
    try {
        table->Edit();
        TField *fileName = keepFileName ? table->FindField(QStringLiteral("QB_ACCOUNT")) : nullptr;
        // The first change keeps the replaced name in QB_ACCOUNT: "Checking 12" overwritten by
        // "Main Checking" stays there, and EnsureDestination reads it as the file's name at the
        // next opening. A filled QB_ACCOUNT is left alone, so a second change does not lose the
        // first name.
        if (fileName && fileName->AsString().trimmed().isEmpty() && !f->AsString().trimmed().isEmpty())
            fileName->SetAsString(f->AsString());
        f->SetAsString(value);
        table->Post();
        return true;
    } catch (const std::exception &e) {
        error = ErrorMessage(e);
        // Cancelling takes the table out of edit mode, so the failed value is not posted by a
        // later step.
        if (table->State() != dsBrowse)
            table->Cancel();
        return false;
    }
}

}   // namespace

QString LinkedPillHint(const QString &fileAcct, const QString &linkOrigin)
{
    QString hint = QStringLiteral("Posting here because statements named \u201C") + fileAcct +
                   QStringLiteral("\u201D are linked to this account");
    if (!linkOrigin.isEmpty())
        hint += QStringLiteral(" (link made ") + linkOrigin + QLatin1Char(')');
    return hint + QStringLiteral(". Click the name to post somewhere else; Statement Account Links manages the links.");
}

// Gives the small line above the account name. A file name too long for width is shortened with an
// ellipsis, and the full text then goes into hint.
QString DestCaption(bool isCard, bool linked, bool aliasHit, const QString &fileAcct, int width,
                    const std::function<int(const QString &)> &measure, QString &hint)
{
    hint.clear();
    const QString kind = isCard ? QStringLiteral("CREDIT CARD") : QStringLiteral("BANK ACCOUNT");
    if (!linked || fileAcct.isEmpty())
        return kind + QStringLiteral("  \u00B7  CLICK TO CHANGE");
    const QString prefix = kind + QStringLiteral("  \u00B7  ") +
                           (aliasHit ? QStringLiteral("LINKED FROM ") : QStringLiteral("THE FILE SAYS ")) +
                           QStringLiteral("\u201C");
    const QString whole = prefix + fileAcct + QStringLiteral("\u201D");
    // Without a measure function everything fits and nothing is cut.
    const auto fits = [&](const QString &text) { return !measure || measure(text) <= width; };
    QString s = fileAcct;
    bool cut = false;
    // Cuts one character at a time until the text fits or fewer than four are left, so a very
    // narrow width may still be exceeded. Blanks at the cut go too: "Savings 5" loses the 5 and
    // then the blank, giving "Savings" before the ellipsis.
    while (s.size() >= 4 && !fits(whole) && !fits(prefix + s + QStringLiteral("\u2026\u201D"))) {
        s.chop(1);
        while (s.endsWith(QLatin1Char(' ')))
            s.chop(1);
        cut = true;
    }
    if (!cut)
        return whole;
    // Filled only after a cut; an empty hint tells the caller that the caption is complete.
    hint = whole;
    return prefix + s + QStringLiteral("\u2026\u201D");
}

// The common end of each path that settles on an account. linked says that the account differs
// from the file's name or comes from a link; state.AliasHit tells the two apart.
void ApplyDestination(TDestinationRun &run, TDestState &state, const QString &name, bool createNew, bool linked)
{
    TDestHeader header;
    header.Account = name;
    header.Linked = linked;
    // A new account takes precedence over linked, as the user has to know that sending will create
    // it.
    if (createNew) {
        header.PillText = QStringLiteral("NEW IN QUICKBOOKS");
        header.PillTone = TDestPillTone::Caution;
        header.PillHint = QStringLiteral("This account will be created in QuickBooks when you send. Click to change.");
    } else if (linked) {
        header.PillText = state.AliasHit ? QStringLiteral("LINKED") : QStringLiteral("CHANGED");
        header.PillTone = TDestPillTone::Linked;
        header.PillHint = LinkedPillHint(state.FileAcct, state.LinkOrigin);
    }
    if (run.SetDestination)
        run.SetDestination(name, createNew);
    // The rows keep the choice for a send that resumes later; a row that could not be written says so.
    const auto keep = [&](TMemTable *table, const char *field, bool keepFileName) {
        QString error;
        if (!WriteRow(table, field, name, keepFileName, error) && run.ServerLog)
            run.ServerLog(QStringLiteral("WARN"), QStringLiteral("DESTINATION"),
                          QStringLiteral("the statement's account could not be saved: %1").arg(error),
                          QStringLiteral("field=%1 account=%2").arg(QLatin1String(field), name));
    };
    // Only the Queue row keeps the replaced name in QB_ACCOUNT; the SendQueue row just takes the
    // new one. A failed write is logged and does not undo the destination set above.
    keep(run.Queue, "ACCOUNT_NAME", true);
    keep(run.SendQueue, "Account_Name", false);
    // The pill is shown for a new account only; an existing one reached through a link gets the
    // icon instead.
    header.PillShown = createNew;
    state.NewWanted = createNew;
    header.LinkIconShown = linked && state.AliasHit && !createNew;
    if (run.ShowHeader)
        run.ShowHeader(header);
    // From here on EnsureDestination returns at once, so the user is not asked again for the same
    // statement.
    state.Resolved = true;
}

// True means that sending may go on, also when there was nothing to settle; false comes only from
// the last step, when no account was chosen.
bool EnsureDestination(TDestinationRun &run, TDestState &state)
{
    QString name = run.Destination ? run.Destination().trimmed() : QString();
    if (state.Resolved || name.isEmpty())
        return true;
    QString fileName = QueueText(run.Queue, "QB_ACCOUNT");
    // A QB_ACCOUNT that differs from the destination shows that it was changed at an earlier
    // opening. Empty or equal, both names are made the same and the block for an earlier change is
    // skipped.
    if (fileName.isEmpty() || SameName(fileName, name))
        fileName = name;
    if (state.FileAcct.isEmpty())
        state.FileAcct = fileName;
    const QString kind = AcctKindWord(run.Kind);

    QStringList list;
    QString error;
    Busy(run, true);
    const bool read = Load(run, run.Kind, list, error);
    Busy(run, false);
    if (!read) {
        Line(run, QStringLiteral("Could not read the ") + kind + QStringLiteral("s from QuickBooks: ") +
                      ListErrorReason(error) + QStringLiteral(". Posting to ") + Quoted(name) +
                      QStringLiteral(", the account the file names."));
        if (run.ServerLog)
            run.ServerLog(QStringLiteral("WARN"), QStringLiteral("QB_LIST"),
                          QStringLiteral("review: the ") + kind +
                              QStringLiteral(" list could not be read; posting to the account the file names"),
                          error);
        // Without the list nothing can be checked, so the name is kept as it is and
        // ApplyDestination is not called. Marking it resolved stops the list from being read
        // again.
        state.Resolved = true;
        return true;
    }

    // An earlier opening changed the destination away from the file's name.
    if (fileName != name) {
        // The earlier change holds only while QuickBooks still has that account; otherwise the
        // search starts over from the file's name.
        const int at = IndexOfAcctName(name, list);
        if (at >= 0) {
            const QString entry = list.at(at);
            const QString link = Lookup(run, fileName);
            // Tells a stored link from a change for this statement alone: the link must lead to
            // the very account in use.
            state.AliasHit = !link.isEmpty() && SameName(link, entry);
            if (state.AliasHit)
                state.LinkOrigin = Origin(run);
            Line(run, QStringLiteral("Posting to ") + Quoted(entry) + QStringLiteral(" (the file says ") +
                          Quoted(fileName) + QStringLiteral(")."));
            ApplyDestination(run, state, entry, false, true);
            return true;
        }
        name = fileName;
    }

    if (const int at = IndexOfAcctName(name, list); at >= 0) {
        const QString entry = list.at(at);
        if (entry != name)
            Line(run, QStringLiteral("Posting to ") + Quoted(entry) + QStringLiteral(" (the file says ") + Quoted(name) +
                          QStringLiteral(")."));
        // The list's own spelling is posted, not the file's, and it does not count as linked. This
        // comes before the link lookup, so an account with the file's name wins over a link.
        ApplyDestination(run, state, entry, false, false);
        return true;
    }

    const QString link = Lookup(run, name);
    QString deadLink;
    if (!link.isEmpty()) {
        const int at = IndexOfAcctName(link, list);
        if (at >= 0) {
            const QString entry = list.at(at);
            state.LinkOrigin = Origin(run);
            state.AliasHit = true;
            QString text = QStringLiteral("Posting to ") + Quoted(entry) + QStringLiteral(", linked for statements named ") +
                           Quoted(name);
            if (!state.LinkOrigin.isEmpty())
                text += QStringLiteral(" (") + state.LinkOrigin + QLatin1Char(')');
            Line(run, text + QLatin1Char('.'));
            ApplyDestination(run, state, entry, false, true);
            return true;
        }
        // The vanished account is remembered for Pick; the search goes on with the remaining
        // sources.
        deadLink = link;
        Line(run, QStringLiteral("Statements named ") + Quoted(name) + QStringLiteral(" were linked to ") + Quoted(link) +
                      QStringLiteral(", which QuickBooks no longer has."));
    }

    QStringList others;
    QString otherError;
    const TAcctKind otherKind = run.Kind == akBank ? akCreditCard : akBank;
    // The name may exist under the other kind, a card sent as a bank statement for example. It is
    // then used as it is, with a progress line; a failed read of this second list is passed over
    // and the next source is tried.
    if (Load(run, otherKind, others, otherError)) {
        if (const int at = IndexOfAcctName(name, others); at >= 0) {
            const QString entry = others.at(at);
            Line(run, QStringLiteral("QuickBooks has ") + Quoted(entry) + QStringLiteral(" as a ") + OtherKindWord(run.Kind) +
                          QStringLiteral(", and this statement was sent as a ") + kind + QStringLiteral(" statement."));
            ApplyDestination(run, state, entry, false, false);
            return true;
        }
    }

    // The choice made at sending is used before the user is asked again.
    if (!state.ResumeAcct.isEmpty()) {
        if (const int at = IndexOfAcctName(state.ResumeAcct, list); at >= 0) {
            const QString entry = list.at(at);
            Line(run, QStringLiteral("Posting to ") + Quoted(entry) + QStringLiteral(", as chosen when the statement was sent."));
            ApplyDestination(run, state, entry, false, !SameName(entry, name));
            return true;
        }
        // Reached only when the list lacks the account, so one that has been created since is
        // reused instead of being asked for a second time.
        if (state.ResumeCreate) {
            Line(run, QStringLiteral("A new ") + kind + QStringLiteral(" ") + Quoted(state.ResumeAcct) +
                          QStringLiteral(" will be created in QuickBooks, as chosen when the statement was sent."));
            ApplyDestination(run, state, state.ResumeAcct, true, !SameName(state.ResumeAcct, name));
            return true;
        }
    }

    TAcctPickResult choice;
    // A missing Pick counts as no choice. The state stays unresolved, so the next call searches
    // again.
    if (!run.Pick || !run.Pick(pmMissing, name, deadLink, QString(), QString(), list, choice)) {
        Line(run, QStringLiteral("Not sent: no QuickBooks ") + kind + QStringLiteral(" was chosen for ") + Quoted(name) +
                      QStringLiteral("."));
        return false;
    }
    // Set before ApplyChoice because the header's link icon depends on it; a choice that is not
    // remembered is no link.
    state.AliasHit = choice.Remember;
    ApplyChoice(run, state, choice, choice.Remember || !SameName(choice.Chosen, name), name);
    return true;
}

// Runs whether or not the destination is already settled. A failed read or a cancelled choice
// leaves the destination as it was, where EnsureDestination would go on with the file's name.
void ChangeDestination(TDestinationRun &run, TDestState &state)
{
    const QString current = run.Destination ? run.Destination().trimmed() : QString();
    if (current.isEmpty())
        return;
    // The first destination seen stands for the file's name; later changes must not replace it,
    // since links are looked up and stored under it.
    if (state.FileAcct.isEmpty())
        state.FileAcct = current;
    const QString kind = AcctKindWord(run.Kind);
    QStringList list;
    QString error;
    Busy(run, true);
    const bool read = Load(run, run.Kind, list, error);
    Busy(run, false);
    if (!read) {
        if (run.ServerLog)
            run.ServerLog(QStringLiteral("WARN"), QStringLiteral("ACCOUNTS"),
                          QStringLiteral("account list could not be read in the review: ") + error,
                          QStringLiteral("client ") + QString::number(run.ClientID));
        if (run.Inform)
            run.Inform(QStringLiteral("QuickBooks did not answer"), QStringLiteral("The ") + kind + QStringLiteral(" list could not be read"),
                       QStringLiteral("Make sure QuickBooks is open with this client's company file (or the client is "
                                      "connected to QuickBooks Online) and try again."));
        return;
    }
    // Set only while the current account is still to be created, so that Pick can tell it from an
    // existing one.
    const QString pending = run.CreateApproved && run.CreateApproved() ? current : QString();
    const QString link = Lookup(run, state.FileAcct);
    TAcctPickResult choice;
    if (!run.Pick || !run.Pick(pmChange, state.FileAcct, link, pending, current, list, choice))
        return;
    // Choosing the account that the link already names counts as linked even without Remember.
    state.AliasHit = choice.Remember || (!link.isEmpty() && SameName(link, choice.Chosen));
    // The origin describes the link found above, so it is left out when a new one is about to be
    // stored.
    state.LinkOrigin = state.AliasHit && !choice.Remember ? Origin(run) : QString();
    // A choice equal to the file's name with no link involved is applied as plain, without the
    // linked marks.
    ApplyChoice(run, state, choice, state.AliasHit || !SameName(choice.Chosen, state.FileAcct), state.FileAcct);
}
