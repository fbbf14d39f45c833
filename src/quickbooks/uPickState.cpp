/*
 * Ranks the accounts once, in the constructor, and answers every later question from that list and
 * a few choice fields. Refill turns a search into Shown, a list of indexes into All, and picks a
 * new selection; FSelected is a row of Shown, so a name is reached in two steps. The texts and
 * button states are worked out on each call, so they are read again after a search, selection,
 * tick or new-name change. Result applies the same tests as the texts, so changes to one usually
 * need the other. The pick note is separate from the class: one module-wide slot, emptied on
 * reading.
 */
#include "uPickState.h"

#include <algorithm>

namespace {

const QChar kOpen(0x201C);
const QChar kCloseQuote(0x201D);

QString Quoted(const QString &text)
{
    return kOpen + text + kCloseQuote;
}

// A score below 0.45 says too little to reorder the list.
double OrderScore(double score)
{
    // Scores of 0.30 and 0.10 both become 0, so those two accounts fall back to name order; 0.45
    // itself still counts.
    return score < 0.45 ? 0 : score;
}

// Names are compared by this key, not by their spelling. Comparing the raw text in one place would
// let a button and its hint disagree about the same account.
QString Key(const QString &name)
{
    return NormaliseAcctName(name);
}

QString SingleSpaced(QString text)
{
    text = text.trimmed();
    // One pass is not enough: four spaces become two, and only the next pass makes them one.
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    return text;
}

// A single slot: a second note set before the first is taken replaces it.
QString g_nextPickNote;

} // namespace

QString QuotedNameCaption(const QString &APrefix, const QString &AName, const QString &AFallback, int ALimit)
{
    // The limit covers the prefix and both quotation marks. With "Use " and a limit of 32, a name
    // of 26 characters still fits (4 + 1 + 26 + 1) and one of 27 gives the fallback.
    const QString caption = APrefix + Quoted(AName);
    return caption.size() > ALimit ? AFallback : caption;
}

QString PickShortName(const QString &AFileAcct, bool AForCaption)
{
    QString name = AFileAcct.trimmed();
    // A name of 33 or 34 characters stays whole; one of 35 becomes 32 characters and the ellipsis.
    if (name.size() > 34)
        name = name.left(32) + QChar(0x2026);
    // Doubled after the cut, so the cut cannot split a pair and the added characters do not count
    // towards the length.
    if (AForCaption)
        name.replace(QLatin1String("&"), QLatin1String("&&"));
    return name;
}

void SetNextPickNote(const QString &AHtml)
{
    g_nextPickNote = AHtml;
}

QString TakeNextPickNote()
{
    // Reads and empties the slot in one step, so a later dialog without a note of its own gets an
    // empty text instead of this one.
    return std::exchange(g_nextPickNote, QString());
}

// In pmLink an empty ACurrent stays empty, and that is what separates choosing a first link from
// changing one: GuessMode and ChangeMode both depend on it. The other modes fall back to the
// statement name, so Current can be compared with a selection.
TPickState::TPickState(TAcctPickMode AMode, const QString &AFileAcct, TAcctKind AKind, const QStringList &AAccounts,
                       const QString &ACurrent, const QString &APending, const QString &AClientName,
                       const QString &AExistingLink)
    : Mode(AMode)
    , Kind(AKind)
    , FileAcct(AFileAcct)
    , Current(ACurrent.isEmpty() && AMode != pmLink ? AFileAcct : ACurrent)
    , Pending(APending.trimmed())
    , ExistingLink(AExistingLink.trimmed())
    , ClientName(AClientName.isEmpty() ? QStringLiteral("this client") : AClientName)
    , Accounts(AAccounts)
{
    for (const QString &name : AAccounts) {
        TCandidate c;
        c.Name = name;
        // pmChange sorts by name alone and makes no guess, so its candidates keep the zero scores.
        if (Mode != pmChange) {
            c.Score = AccountNameSimilarity(FileAcct, name);
            c.Strong = IsStrongAcctMatch(FileAcct, name);
            // Close is filled for strong matches only, to rank them among themselves. A weak match
            // with a very short or generic name loses its score, so a chance likeness does not
            // lift it above the name order.
            if (c.Strong)
                c.Close = EditSimilarity(AcctAlnumKey(FileAcct), AcctAlnumKey(name));
            else if (AcctAlnumKey(name).size() < 3 || IsGenericAcctName(name))
                c.Score = 0;
        }
        All << c;
    }
    // A pending account that the list already has is not added twice. Otherwise it enters as
    // strong with Close 2, ahead of strong matches with a lower Close; in pmChange it simply takes
    // its place by name.
    if (!Pending.isEmpty() && IndexOfAcctName(Pending, AAccounts) < 0)
        All << TCandidate{Pending, 1, true, 2};

    const auto byName = [](const TCandidate &a, const TCandidate &b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    };
    if (Mode == pmChange) {
        std::stable_sort(All.begin(), All.end(), byName);
    } else {
        // Strong matches come first, by falling Close; the others follow by falling score, and the
        // name settles what is left. Weak scores of 0.80, 0.50, 0.30 (name B) and 0.10 (name A)
        // give 0.80, 0.50, A, B.
        std::stable_sort(All.begin(), All.end(), [&byName](const TCandidate &a, const TCandidate &b) {
            if (a.Strong != b.Strong)
                return a.Strong;
            if (a.Strong && a.Close != b.Close)
                return a.Close > b.Close;
            if (!a.Strong && OrderScore(a.Score) != OrderScore(b.Score))
                return OrderScore(a.Score) > OrderScore(b.Score);
            return byName(a, b);
        });
    }
    const bool leaderStrong = !All.isEmpty() && All[0].Strong;
    // Equal Close values are neighbours after the sort, so looking at the second entry is enough.
    // Two strong matches at 0.9 leave no guess; 0.9 and 0.8 make the first one Best.
    const bool tied = All.size() > 1 && All[1].Strong && All[1].Close == All[0].Close;
    Best = GuessMode() && leaderStrong && !tied ? 0 : -1;
    FRememberTicked = GuessMode() && Best >= 0;
    // Has to come last: it reads All and Best to choose the first selection.
    Refill({});
}

// The exact opposite of ChangeMode: for each mode, with or without a current account, one of the
// two is true. Refill relies on this when it falls through to its last rule.
bool TPickState::GuessMode() const
{
    return Mode == pmMissing || (Mode == pmLink && Current.isEmpty());
}

bool TPickState::ChangeMode() const
{
    return Mode == pmChange || (Mode == pmLink && !Current.isEmpty());
}

// --- Texts ---------------------------------------------------------------------------------------

QString TPickState::Title() const
{
    switch (Mode) {
    case pmMissing:
        // In pmMissing a non-empty ExistingLink means that the account once linked is gone, as
        // opposed to a name never seen in QuickBooks. The subtitle and the explanation split on
        // the same test.
        if (!ExistingLink.isEmpty())
            return QStringLiteral("The linked %1 is gone").arg(KindWord());
        return QStringLiteral("This %1 isn't in QuickBooks yet").arg(KindWord());
    case pmChange:
        return QStringLiteral("Post to a different %1?").arg(KindWord());
    case pmLink:
        if (!Current.isEmpty())
            return QStringLiteral("Link to a different %1?").arg(KindWord());
        return QStringLiteral("Where should these statements post?");
    }
    return {};
}

QString TPickState::Subtitle() const
{
    const QString name = FileAcct.trimmed();
    switch (Mode) {
    case pmMissing:
        if (!ExistingLink.isEmpty())
            return QStringLiteral("Choose where these statements should post now");
        if (Best < 0)
            return QStringLiteral("Pick the QuickBooks account for these transactions");
        return QStringLiteral("Choose where these transactions should go before anything is created");
    case pmChange:
        return QStringLiteral("Pick one of this client's %1s, or add a new one").arg(KindWord());
    case pmLink:
        if (!Current.isEmpty())
            return QStringLiteral("Statements named %1 will post there from now on").arg(Quoted(name));
        return QStringLiteral("Pick the %1 for statements named %2").arg(KindWord(), Quoted(name));
    }
    return {};
}

QString TPickState::Explanation() const
{
    const QString name = FileAcct.trimmed();
    switch (Mode) {
    case pmMissing:
        // The values go in with one arg call, which fills all places in a single pass. With
        // chained calls, a "%2" inside an account name would be taken for a place to fill.
        if (!ExistingLink.isEmpty())
            return QStringLiteral("Statements named <b>%1</b> used to post to <b>%2</b>, but QuickBooks has no %3 with "
                                  "that name any more.<br><br>The box below updates the link when ticked.")
                .arg(Quoted(name), ExistingLink, KindWord());
        return QStringLiteral("The statement's file name says <b>%1</b>, and QuickBooks has no %2 with that name.<br><br>"
                              "A stray space or a mistyped name usually explains it.")
            .arg(Quoted(FileAcct), KindWord());
    case pmChange:
        return QStringLiteral("These transactions are set to post to <b>%1</b>.<br><br>Only %2s are offered, so the "
                              "statement always posts to the right kind of account.")
            .arg(Current, KindWord());
    case pmLink:
        if (!Current.isEmpty())
            return QStringLiteral("Statements named <b>%1</b> are linked to <b>%2</b>.<br><br>Pick the %3 they should "
                                  "post to from now on.")
                .arg(Quoted(name), Current, KindWord());
        return QStringLiteral("Statements named <b>%1</b> will post to the %2 you pick here, without asking, from the "
                              "next one on.")
            .arg(Quoted(name), KindWord());
    }
    return {};
}

QString TPickState::ExistingCaption() const
{
    if (Mode == pmMissing)
        return QStringLiteral("Use an account QuickBooks already has");
    return QStringLiteral("Choose an existing %1").arg(KindWord());
}

QString TPickState::NewCaption() const
{
    return QStringLiteral("Create a new %1 in QuickBooks named:").arg(KindWord());
}

// Counts Accounts, not All, so a pending account is listed but not included in the number.
QString TPickState::SearchCueText() const
{
    // "Search the 1 credit card", "Search the 3 credit cards".
    return QStringLiteral("Search the %1 %2%3 by name or number")
        .arg(Accounts.size())
        .arg(KindWord(), Accounts.size() == 1 ? QString() : QStringLiteral("s"));
}

QString TPickState::NewCueText() const
{
    return QStringLiteral("Name of the new %1").arg(KindWord());
}

// Only pmMissing proposes a name, with inner runs of spaces reduced to one, since a stray space
// may be why the account was not found.
QString TPickState::InitialNewName() const
{
    return Mode == pmMissing ? SingleSpaced(FileAcct) : QString();
}

QString TPickState::RememberCaption() const
{
    // This is a control's caption, so "&" is doubled to show as itself. The hint texts ask
    // PickShortName for the plain form.
    const QString shortName = Quoted(PickShortName(FileAcct, true));
    if (!ExistingLink.isEmpty())
        return QStringLiteral("Update the link for statements named %1").arg(shortName);
    return QStringLiteral("Remember this for statements named %1").arg(shortName);
}

QString TPickState::SecondaryCaption() const
{
    return ChangeMode() ? QStringLiteral("Keep as is") : QStringLiteral("Not now");
}

// --- The list ------------------------------------------------------------------------------------

bool TPickState::IsPending(const QString &AName) const
{
    // The first test keeps an empty name from counting as pending when nothing is pending.
    return !Pending.isEmpty() && Key(AName) == Key(Pending);
}

void TPickState::Refill(const QString &ASearch)
{
    // The search goes through the same key as the names, so both sides are compared in one form. A
    // search whose key is empty lists everything.
    FFilter = Key(ASearch);
    Shown.clear();
    for (int i = 0; i < All.size(); ++i)
        if (FFilter.isEmpty() || Key(All[i].Name).contains(FFilter))
            Shown << i;
    // The earlier selection is dropped even if its account is still listed; the rules below choose
    // again from the new rows.
    FSelected = -1;
    if (Shown.isEmpty())
        return;
    // Shown keeps the order of All and Best is 0 or -1, so the guess is listed exactly when it is
    // the first row; without a guess the test fails.
    if (GuessMode() && Shown.first() == Best) {
        FSelected = 0;
        return;
    }
    if (ChangeMode()) {
        const QString current = Key(Current);
        for (int row = 0; row < Shown.size() && FSelected < 0; ++row)
            if (Key(All[Shown[row]].Name) == current)
                FSelected = row;
        // The current account is preferred wherever it stands in the list. The first hit stands in
        // for it only during a search; without one, a current account that is not listed leaves
        // nothing selected.
        if (FSelected < 0 && !FFilter.isEmpty())
            FSelected = 0;
        return;
    }
    // Without a guess or a search nothing is selected, so the primary button stays off until the
    // user picks a row.
    if (!FFilter.isEmpty())
        FSelected = 0;
}

// The marks exist only in these texts. SelectedName reads All, so they cannot end up in the chosen
// name. The star is left out during a search, and the pending mark goes before it.
QStringList TPickState::RowTexts() const
{
    QStringList rows;
    for (int index : Shown) {
        const QString &name = All[index].Name;
        if (IsPending(name))
            rows << name + QStringLiteral("      \u2022 new, created when you send");
        else if (GuessMode() && index == Best && FFilter.isEmpty())
            rows << name + QStringLiteral("      \u2605 closest match");
        else
            rows << name;
    }
    return rows;
}

void TPickState::Select(int ARow)
{
    // Any row outside Shown becomes -1. SelectedName indexes without a further check and depends
    // on this.
    FSelected = ARow >= 0 && ARow < Shown.size() ? ARow : -1;
}

QString TPickState::SelectedName() const
{
    return FSelected >= 0 ? All[Shown[FSelected]].Name : QString();
}

void TPickState::PersonChose()
{
    if (!FRememberByHand && !FRememberTicked)
        FRememberTicked = true;
}

void TPickState::RememberClicked(bool ATicked)
{
    // Nothing resets this flag, so once the user has clicked the box, later picks leave the tick
    // as it was set.
    FRememberByHand = true;
    FRememberTicked = ATicked;
}

// --- Primary button, Remember box and hint --------------------------------------------------------

bool TPickState::PrimaryEnabled() const
{
    // In new mode only the typed name counts. The list's selection is kept underneath and applies
    // again when new mode ends.
    if (FNewMode)
        return !FNewName.trimmed().isEmpty();
    const QString s = SelectedName();
    // Picking the account already in use changes nothing, so it cannot be confirmed.
    // PrimaryCaption makes the same test and says why.
    if (ChangeMode() && !s.isEmpty() && Key(s) == Key(Current))
        return false;
    return !s.isEmpty();
}

QString TPickState::PrimaryCaption() const
{
    if (FNewMode) {
        const QString n = FNewName.trimmed();
        if (n.isEmpty())
            return QStringLiteral("Create the account");
        return QuotedNameCaption(QStringLiteral("Create "), n, QStringLiteral("Create this %1").arg(KindWord()));
    }
    const QString s = SelectedName();
    if (ChangeMode() && !s.isEmpty() && Key(s) == Key(Current))
        return Mode == pmLink ? QStringLiteral("Already linked here") : QStringLiteral("Already the account in use");
    if (s.isEmpty())
        return QStringLiteral("Use the selected account");
    if (Mode == pmLink)
        return QuotedNameCaption(QStringLiteral("Link to "), s, QStringLiteral("Link to the selected account"));
    return QuotedNameCaption(QStringLiteral("Use "), s, QStringLiteral("Use the selected account"));
}

// Link mode stores the link in any case and new mode decides by itself in Result, so neither has a
// box. A choice with the statement's own name needs no link, and the current account is no new
// decision.
bool TPickState::RememberVisible() const
{
    if (FNewMode || Mode == pmLink)
        return false;
    const QString s = SelectedName();
    if (s.isEmpty() || FileAcct.trimmed().isEmpty() || Key(s) == Key(FileAcct))
        return false;
    return !(ChangeMode() && Key(s) == Key(Current));
}

// Follows the rule by which Result sets Remember in new mode; change both together, or the hint
// promises a link that is not stored. The texts start with a space because they are appended to a
// sentence.
QString TPickState::NewModeTail() const
{
    const QString n = FNewName.trimmed();
    if (n.isEmpty() || FileAcct.trimmed().isEmpty() || Key(n) == Key(FileAcct))
        return {};
    const QString shortName = Quoted(PickShortName(FileAcct, false));
    if (!ExistingLink.isEmpty())
        return QStringLiteral(" The link is updated: statements named %1 post to it from now on.").arg(shortName);
    return QStringLiteral(" Statements named %1 post to it from now on.").arg(shortName);
}

QString TPickState::RememberTail() const
{
    const QString shortName = Quoted(PickShortName(FileAcct, false));
    // A pending account gets no remark here, because it will be created and the usual sentence
    // would be untrue.
    if (!RememberVisible())
        return IsPending(SelectedName()) ? QString() : QStringLiteral(" No new account is created.");
    if (FRememberTicked) {
        if (!ExistingLink.isEmpty())
            return QStringLiteral(" The link is updated: statements named %1 post there from now on.").arg(shortName);
        return QStringLiteral(" Statements named %1 post there from now on, without asking.").arg(shortName);
    }
    if (!ExistingLink.isEmpty()) {
        // With the box unticked, the old link either points to a missing account, so the question
        // returns next time, or still works and stays in force.
        if (Mode == pmMissing)
            return QStringLiteral(" This time only: the link is not updated, so Tavrel asks again with the next statement.");
        return QStringLiteral(" This time only: statements named %1 stay linked to %2.").arg(shortName, Quoted(ExistingLink));
    }
    if (Mode == pmChange)
        return QStringLiteral(" This time only. No new account is created.");
    return QStringLiteral(" This time only: Tavrel asks again with the next statement named %1.").arg(shortName);
}

QString TPickState::HintText() const
{
    // New mode is tested first because a row may still be selected behind it, and its text would
    // describe the wrong choice.
    if (FNewMode)
        return QStringLiteral("When you send, Tavrel first adds this %1 to QuickBooks, then posts the transactions to it.")
                   .arg(KindWord())
               + NewModeTail();
    const QString s = SelectedName();
    if (ChangeMode() && !s.isEmpty() && Key(s) == Key(Current)) {
        if (Mode == pmLink)
            return QStringLiteral("Statements named %1 post here today. Pick a different account to change the link, or "
                                  "keep as is.")
                .arg(Quoted(FileAcct.trimmed()));
        return QStringLiteral("This is where the transactions post today. Pick a different account to switch, or keep "
                              "as is.");
    }
    if (s.isEmpty())
        return Mode == pmLink ? QStringLiteral("Pick the QuickBooks account for these statements.")
                              : QStringLiteral("Pick the QuickBooks account for these transactions, or create a new "
                                               "one below.");
    if (Mode == pmLink)
        return QStringLiteral("From the next statement on, %1 posts to %2 without asking.")
            .arg(Quoted(FileAcct.trimmed()), Quoted(s));
    const QString main = IsPending(s)
                             ? QStringLiteral("The transactions will be posted to %1, which Tavrel adds to QuickBooks "
                                              "when you send.")
                                   .arg(Quoted(s))
                             : QStringLiteral("The transactions will be posted to %1.").arg(Quoted(s));
    return main + RememberTail();
}

// --- Result --------------------------------------------------------------------------------------

TAcctPickResult TPickState::Result() const
{
    TAcctPickResult result;
    if (FNewMode) {
        result.Chosen = FNewName.trimmed();
        // A typed name that QuickBooks already has is answered in its listed spelling and is not
        // created again. The search covers Accounts only, so typing the pending name still asks
        // for creation.
        const int existing = IndexOfAcctName(result.Chosen, Accounts);
        if (existing >= 0)
            result.Chosen = Accounts[existing];
        result.CreateNew = existing < 0 && !result.Chosen.isEmpty();
        result.Remember = !FileAcct.trimmed().isEmpty() && Key(FileAcct) != Key(result.Chosen);
        return result;
    }
    result.Chosen = SelectedName();
    // Choosing the pending row asks for creation, unless the account list has the name by now.
    result.CreateNew = IsPending(result.Chosen) && IndexOfAcctName(result.Chosen, Accounts) < 0;
    // The tick counts only while the box is visible, so one left from an earlier pick stores no
    // link for a choice that needs none.
    result.Remember = Mode == pmLink ? true : RememberVisible() && FRememberTicked;
    return result;
}
