/*
 * Turns file and client names into lists of upper-case words and draws three answers from them.
 * TClientMatcher prepares a key for each client, the name's words joined without spaces, and looks
 * for those keys in a file name's words, weighing the finds against the chosen client.
 * StatementKindFromName looks for card and bank words in the same kind of word list, and
 * ParseTaskStamp reads a fixed-width date by position. The word sets are built on first use and
 * not changed afterwards, and a matcher is not changed after its constructor.
 */
#include "uSendChecks.h"

#include <QDate>
#include <QSet>
#include <QTime>

#include <algorithm>

namespace {

// The callers pass adjacent literals that the compiler joins, so each line but the last must end
// in a space; without it the last word of one line and the first of the next would become one
// word.
QSet<QString> WordSet(const char *words)
{
    QSet<QString> set;
    for (const QString &w : QString::fromLatin1(words).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        set.insert(w);
    return set;
}

// NameWords drops these before a key is built, so "SMITH PLUMBING, LLC" and "Smith Plumbing" get
// the same key. Lookups compare folded upper-case words, so a new entry must be written in upper
// case and without accents.
const QSet<QString> &CompanyWords()
{
    static const QSet<QString> words = WordSet(
        "THE OF AND LLC LC INC INCORPORATED CORP CORPORATION CO COMPANY COS PA PC PLLC LLP LP LTD LIMITED "
        "GROUP PLC DBA NA PSC");
    return words;
}

// These words stay in a client's key; they only stop counting in IsDistinctName. A client called
// "FIRST NATIONAL BANK" still has a key, but it is not reported from a file name.
const QSet<QString> &BankWords()
{
    static const QSet<QString> words = WordSet(
        "BANK BANKS BANKING CHASE JPMORGAN MORGAN AMEX AMERICAN EXPRESS AMERICANEXPRESS VISA MASTERCARD "
        "MASTER DISCOVER CITI CITIBANK WELLS FARGO WELLSFARGO BOA BOFA AMERICA CAPITAL ONE CAPITALONE PNC TD "
        "TRUIST SUNTRUST REGIONS SANTANDER HSBC BBVA BBT SYNCHRONY BARCLAYS NAVY FEDERAL CREDIT UNION FIRST "
        "NATIONAL CITIZENS FIFTH THIRD HUNTINGTON KEY KEYBANK SCHWAB FIDELITY VANGUARD STANLEY MERRILL LYNCH "
        "PAYPAL SQUARE STRIPE VENMO MERCURY BREX RAMP SAVINGS TRUST FCU CU GOLD PLATINUM BLUE CASH BACK "
        "REWARDS INK SAPPHIRE FREEDOM PREFERRED RESERVE SPARK VENTURE PREMIER SELECT ADVANTAGE PLUS BUSINESS "
        "PERSONAL STATEMENT STATEMENTS STMT STMTS ESTMT ESTATEMENT ACCOUNT ACCOUNTS ACCT CHECKING CHECK "
        "CHECKS CARD CARDS DEBIT MONTHLY ANNUAL QUARTERLY YEAR MONTH REPORT EXPORT DOWNLOAD TRANSACTIONS "
        "TRANSACTION ACTIVITY HISTORY FINAL COPY SCAN SCANNED DOCUMENT DOC FILE NEW OLD PAGE PDF CSV ENDING "
        "END BALANCE OPERATING PAYROLL MAIN TOTAL ONLINE JAN JANUARY FEB FEBRUARY MAR MARCH APR APRIL MAY "
        "JUN JUNE JUL JULY AUG AUGUST SEP SEPT SEPTEMBER OCT OCTOBER NOV NOVEMBER DEC DECEMBER");
    return words;
}

// Consulted for one-word names only: "SERVICES" alone is not distinct, while "HOME SERVICES" is,
// because the test for several words looks at bank words and length.
const QSet<QString> &BusinessWords()
{
    static const QSet<QString> words = WordSet(
        "SERVICES SERVICE SOLUTIONS CONSULTING CONSULTANTS PROPERTIES PROPERTY INVESTMENTS INVESTMENT "
        "MANAGEMENT PARTNERS ASSOCIATES HOLDINGS ENTERPRISES ENTERPRISE INTERNATIONAL GLOBAL USA FAMILY HOME "
        "HOMES REALTY REAL ESTATE CONSTRUCTION MEDICAL DENTAL LAW OFFICE OFFICES AUTO CAFE RESTAURANT STORE "
        "SHOP MARKET CENTER STUDIO DESIGN TECH SYSTEMS MEDIA MARKETING LOGISTICS TRANSPORT TRUCKING CLEANING "
        "FOUNDATION INSURANCE AGENCY FUND VENTURES TRADING SUPPLY DISTRIBUTION PRODUCTS INDUSTRIES BUILDERS "
        "DEVELOPMENT GENERAL UNITED NORTH SOUTH EAST WEST CENTRAL SALES GRILL PIZZA FARMS");
    return words;
}

bool IsLetter(QChar c) { return c.isLetter(); }

// 0-9 always; above U+00FF any decimal digit of another script.
bool IsDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return true;
    // Characters up to U+00FF other than 0-9, such as a superscript two, are not taken as digits
    // and so end a word.
    return c.unicode() > 0xFF && c.category() == QChar::Number_DecimalDigit;
}

bool IsApostrophe(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\'' || u == u'`' || u == 0x2018 || u == 0x2019;
}

// False for an empty word, which std::all_of alone would report as true.
bool AllDigits(const QString &word)
{
    if (word.isEmpty())
        return false;
    return std::all_of(word.begin(), word.end(), IsDigit);
}

// Where a word break falls before c inside a run of letters and digits.
bool BreaksBefore(QChar prev, QChar c, QChar next, bool hasNext)
{
    if (prev.isLower() && c.isUpper())
        return true;   // smithPlumbing
    // In ABCPlumbing the break falls before P, since P is followed by a small letter; B and C are
    // followed by capitals and stay with A.
    if (prev.isUpper() && c.isUpper() && hasNext && next.isLower())
        return true;   // ABCPlumbing
    if (IsLetter(prev) && IsDigit(c))
        return true;   // Visa1234
    return IsDigit(prev) && IsLetter(c);
}

// Reads exactly count characters and takes ASCII digits only. The caller must have checked that
// from + count lies within the text. On false, value may hold the digits read so far.
bool TryDigits(const QString &text, int from, int count, int &value)
{
    value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return true;
}

bool OneLetterWord(const QString &word) { return word.size() == 1 && IsLetter(word.at(0)); }

} // namespace

// Upper-cases first, so only the capital forms of the accented Latin letters need a case below:
// both é and É arrive as 0xC9 and become E. Letters outside the listed ranges, such as Æ (0xC6),
// stay as they are.
QString FoldUpper(const QString &word)
{
    QString up = word.toUpper();
    for (QChar &c : up) {
        const char16_t u = c.unicode();
        if (u >= 0xC0 && u <= 0xC5)
            c = QLatin1Char('A');
        else if (u == 0xC7)
            c = QLatin1Char('C');
        else if (u >= 0xC8 && u <= 0xCB)
            c = QLatin1Char('E');
        else if (u >= 0xCC && u <= 0xCF)
            c = QLatin1Char('I');
        else if (u == 0xD1)
            c = QLatin1Char('N');
        else if ((u >= 0xD2 && u <= 0xD6) || u == 0xD8)
            c = QLatin1Char('O');
        else if (u >= 0xD9 && u <= 0xDC)
            c = QLatin1Char('U');
        else if (u == 0xDD)
            c = QLatin1Char('Y');
    }
    return up;
}

// Walks the text once and collects letters and digits in current. A break inside a run ends the
// word without dropping a character, so "Visa1234" gives VISA and 1234; any other character is a
// separator and is dropped. An apostrophe or & between two word characters sets joined, which
// keeps the word open: O'Brien gives OBRIEN and A&B gives AB, while "A & B" gives A and B.
QStringList TokenizeName(const QString &text)
{
    QStringList words;
    QString current;
    bool joined = false;
    const auto endWord = [&] {
        if (!current.isEmpty())
            words << FoldUpper(current);
        current.clear();
        joined = false;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool hasPrev = i > 0;
        const bool hasNext = i + 1 < text.size();
        const QChar prev = hasPrev ? text.at(i - 1) : QChar();
        const QChar next = hasNext ? text.at(i + 1) : QChar();
        if (IsLetter(c) || IsDigit(c)) {
            if (!current.isEmpty() && !joined && hasPrev && BreaksBefore(prev, c, next, hasNext)) {
                words << FoldUpper(current);
                current.clear();
            }
            current += c;
            joined = false;
        } else if (IsApostrophe(c) && !current.isEmpty() && hasNext && IsLetter(next)) {
            joined = true;   // O'Brien, Joe's
        } else if (c == QLatin1Char('&') && !current.isEmpty() && hasNext && (IsLetter(next) || IsDigit(next))) {
            joined = true;   // A&B
        } else {
            endWord();
        }
    }
    // The text may end inside a word, which no separator has closed.
    endWord();
    return words;
}

// Joins neighbouring one-letter words: A, B, C, PLUMBING gives ABC, PLUMBING. A digit standing
// alone is not a letter and ends the run like a longer word does.
QStringList MergeSingleLetters(const QStringList &words)
{
    QStringList merged;
    QString run;
    for (const QString &w : words) {
        if (OneLetterWord(w)) {
            run += w;
            continue;
        }
        if (!run.isEmpty())
            merged << run;
        run.clear();
        merged << w;
    }
    if (!run.isEmpty())
        merged << run;
    return merged;
}

QStringList NameWords(const QString &text)
{
    // The first merge must come before the company words are dropped: "L.L.C." gives L, L, C, and
    // only as LLC is it recognised.
    QStringList words = MergeSingleLetters(TokenizeName(text));
    words.removeIf([](const QString &w) { return IsCompanyWord(w); });
    // Dropping words can bring single letters together, so they are merged again: "A and B
    // Plumbing" loses AND and becomes AB, PLUMBING, the same words as "AB Plumbing".
    return MergeSingleLetters(words);
}

bool IsCompanyWord(const QString &word) { return CompanyWords().contains(word); }
bool IsBankWord(const QString &word) { return BankWords().contains(word); }
bool IsBusinessWord(const QString &word) { return BusinessWords().contains(word); }

// Decides whether a name is particular enough to accuse a file of belonging to that client. A
// single word needs five characters, so ACME is not enough; of several words one is enough if it
// has three characters, is not all digits and is no bank word.
bool IsDistinctName(const QStringList &words)
{
    if (words.isEmpty())
        return false;
    if (words.size() == 1) {
        const QString &w = words.first();
        return w.size() >= 5 && !AllDigits(w) && !IsBankWord(w) && !IsBusinessWord(w);
    }
    return std::any_of(words.begin(), words.end(), [](const QString &w) {
        return w.size() >= 3 && !AllDigits(w) && !IsBankWord(w);
    });
}

QString JoinWords(const QStringList &words) { return words.join(QString()); }

// Joins whole words from start until they equal the key, so the key SMITHPLUMBING matches both
// "Smith Plumbing" and "SmithPlumbing". The run has to end at a word's end: SMITH is not found in
// SMITHSON. last is written only on success.
bool RunMatchesKey(const QStringList &words, int start, const QString &key, int &last)
{
    QString joined;
    for (int i = start; i < words.size(); ++i) {
        joined += words.at(i);
        if (joined.size() > key.size() || !key.startsWith(joined))
            return false;
        if (joined.size() == key.size()) {
            last = i;
            return true;
        }
    }
    return false;
}

bool KeyInWords(const QString &key, const QStringList &words)
{
    int last = 0;
    for (int start = 0; start < words.size(); ++start)
        if (RunMatchesKey(words, start, key, last))
            return true;
    return false;
}

QString FileNameStem(const QString &path)
{
    // Without a slash the position is -1, and mid(0) below keeps the whole text. Only the last dot
    // counts, so "a.b.pdf" gives "a.b".
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// --- TClientMatcher ---------------------------------------------------------------------------------

TClientMatcher::TClientMatcher(const std::vector<TSendClient> &clients)
{
    // The five vectors share one index, so each client gets an entry in all of them, even one
    // whose key is empty because its name holds nothing but company words.
    for (const TSendClient &client : clients) {
        const QStringList words = NameWords(client.Name);
        FIds.push_back(client.Id);
        FNames.push_back(client.Name);
        FWords.push_back(words);
        FKeys.push_back(JoinWords(words));
        FDistinct.push_back(IsDistinctName(words));
    }
}

std::vector<TFind> TClientMatcher::FindsIn(const QStringList &fileWords, const QString &chosenKey) const
{
    std::vector<TFind> finds;
    for (int c = 0; c < Count(); ++c) {
        const QString &key = FKeys[size_t(c)];
        // An empty key names nobody; such a client is passed over here and keeps its index.
        if (key.isEmpty())
            continue;
        for (int start = 0; start < fileWords.size(); ++start) {
            int last = 0;
            // Chosen compares keys, not ids, so a second client with the same words as the chosen
            // one counts as the chosen one too.
            if (RunMatchesKey(fileWords, start, key, last))
                finds.push_back({c, start, last, int(key.size()), !chosenKey.isEmpty() && chosenKey == key});
        }
    }
    return finds;
}

bool TClientMatcher::OtherClient(const QString &fileName, qint64 chosenId, int &index) const
{
    index = -1;
    const QStringList fileWords = NameWords(FileNameStem(fileName));
    if (fileWords.isEmpty())
        return false;
    const auto chosenAt = std::find(FIds.begin(), FIds.end(), chosenId);
    // A chosen id that is not in the list leaves chosen at -1 and chosenKey empty; then no find is
    // marked Chosen and the check of the chosen name further down is skipped.
    const int chosen = chosenAt == FIds.end() ? -1 : int(chosenAt - FIds.begin());
    const QString chosenKey = chosen < 0 ? QString() : FKeys[size_t(chosen)];

    std::vector<TFind> finds = FindsIn(fileWords, chosenKey);
    if (finds.empty())
        return false;
    // Longest key first, so that the loop below lets the fuller name claim its words. At equal
    // length the chosen client goes first, which settles a tie in its favour.
    std::stable_sort(finds.begin(), finds.end(), [](const TFind &a, const TFind &b) {
        if (a.Len != b.Len)
            return a.Len > b.Len;
        if (a.Chosen != b.Chosen)
            return a.Chosen;
        return a.Client < b.Client;
    });
    // Keeps a find only if its words are still free. In "Smith Plumbing Supply March" the key
    // SMITHPLUMBINGSUPPLY takes words 0 to 2, and a client SMITH found at word 0 overlaps it and
    // is dropped.
    std::vector<TFind> kept;
    for (const TFind &f : finds) {
        const bool overlaps = std::any_of(kept.begin(), kept.end(), [&f](const TFind &k) {
            return f.First <= k.Last && k.First <= f.Last;
        });
        if (!overlaps)
            kept.push_back(f);
    }
    // A file that names the chosen client is accepted even if it names another client as well.
    if (std::any_of(kept.begin(), kept.end(), [](const TFind &k) { return k.Chosen; }))
        return false;
    for (const TFind &k : kept) {
        if (!FDistinct[size_t(k.Client)])
            continue;
        // The other client's key may be just a part of the chosen name: with "Smith Plumbing
        // Supply" chosen, "Smith March.pdf" is not held against it although a client SMITH exists.
        if (chosen >= 0 && KeyInWords(FKeys[size_t(k.Client)], FWords[size_t(chosen)]))
            continue;
        index = k.Client;
        return true;
    }
    return false;
}

// --- kind and stamp ------------------------------------------------------------------------------------

TStatementKind StatementKindFromName(const QString &fileName)
{
    // CREDITCARD and DEBITCARD are listed as single words because a name in one case has no change
    // of case to split at; "CreditCard" arrives as CREDIT and CARD.
    static const QSet<QString> cardWords = WordSet("VISA MASTERCARD AMEX AMERICANEXPRESS DISCOVER CC CREDITCARD CREDITCARDS");
    static const QSet<QString> bankWords = WordSet("CHECKING SAVINGS DEBITCARD");
    // Uses the plain tokens, without dropping or merging words, because the loop looks at the
    // neighbours of CREDIT, CARD and AMERICAN.
    const QStringList words = TokenizeName(FileNameStem(fileName));
    bool card = false;
    bool bank = false;
    for (int i = 0; i < words.size(); ++i) {
        const QString &w = words.at(i);
        const QString p = i > 0 ? words.at(i - 1) : QString();
        const QString n = i + 1 < words.size() ? words.at(i + 1) : QString();
        if (cardWords.contains(w))
            card = true;
        else if (w == QLatin1String("AMERICAN") && n == QLatin1String("EXPRESS"))
            card = true;
        else if (w == QLatin1String("CREDIT"))
            card = card || n != QLatin1String("UNION");
        else if (w == QLatin1String("CARD") || w == QLatin1String("CARDS"))
            (p == QLatin1String("DEBIT") ? bank : card) = true;
        else if (bankWords.contains(w))
            bank = true;
    }
    // Evidence for both, as in "Checking and Visa", settles nothing and falls through to Unknown.
    if (card && !bank)
        return TStatementKind::CreditCard;
    if (bank && !card)
        return TStatementKind::Bank;
    return TStatementKind::Unknown;
}

// Checks length and dashes before the digits, then builds the date. "05-03-26--14-07-09-120" has
// 22 characters and gives 5 March 2026, 14:07:09.120; whatever follows the stamp is ignored.
bool ParseTaskStamp(const QString &uniqueId, QDateTime &stamp)
{
    stamp = QDateTime();
    if (uniqueId.size() < 22)
        return false;
    // Positions in the dash check count from 1, those given to TryDigits from 0.
    const auto at = [&uniqueId](int pos1) { return uniqueId.at(pos1 - 1); };
    for (int pos : {3, 6, 13, 16, 19, 9, 10})
        if (at(pos) != QLatin1Char('-'))
            return false;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, ms = 0;
    const bool digits = TryDigits(uniqueId, 0, 2, day) && TryDigits(uniqueId, 3, 2, month)
        && TryDigits(uniqueId, 6, 2, year) && TryDigits(uniqueId, 10, 2, hour)
        && TryDigits(uniqueId, 13, 2, minute) && TryDigits(uniqueId, 16, 2, second)
        && TryDigits(uniqueId, 19, 3, ms);
    if (!digits)
        return false;
    // Two-digit years are taken as 2000 to 2099. The digits may still form no real date, such as
    // 31-02, which isValid catches.
    const QDate date(2000 + year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return false;
    stamp = QDateTime(date, time);
    return true;
}
