/*
 * Reduces names to comparison words and uses them to guess an industry from a client's name and to
 * filter the industries of a picker. Both go through IndustryWords, so a client name, an industry
 * name and a search text are cut up by the same rules. IndustryPickRows works in a fixed order:
 * first the rows, then the add row, then the selection, and last the scroll position and button,
 * which depend on the selection. Apart from the constant stop words nothing is kept between calls.
 */
#include "uIndustryWords.h"

#include <QSet>

namespace {

const QSet<QString> &StopWords()
{
    static const QSet<QString> words{QStringLiteral("AND"),   QStringLiteral("THE"),  QStringLiteral("OF"),
                                     QStringLiteral("LLC"),   QStringLiteral("INC"),  QStringLiteral("CORP"),
                                     QStringLiteral("CO"),    QStringLiteral("GROUP"), QStringLiteral("SERVICES"),
                                     QStringLiteral("SERVICE")};
    return words;
}

QString OneBlank(const QString &text)
{
    return text.simplified();
}

bool ListsIndustry(const TIndustry &ind, const QString &q, const QStringList &w)
{
    if (q.isEmpty())
        return true;
    if (ind.Name.toUpper().contains(q))
        return true;
    // A query such as "of" leaves no words. Without this test the loop below would have nothing to
    // fail on and would list every industry.
    if (w.isEmpty())
        return false;
    // The blank keeps a word from matching across the join of name and group. A word may match
    // inside a longer one, so DENT finds DENTAL.
    const QString hay = ind.Name.toUpper() + QLatin1Char(' ') + ind.Group.toUpper();
    for (const QString &word : w)
        if (!hay.contains(word))
            return false;
    return true;
}

} // namespace

QStringList IndustryWords(const QString &text)
{
    QString up = text.toUpper();
    for (QChar &c : up) {
        // Accented letters become blanks too and split the word: "Café Roma" gives CAF and ROMA.
        const bool keep = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!keep)
            c = QLatin1Char(' ');
    }
    QStringList out;
    for (QString word : up.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The stop words are tested before a final S goes, which is why the list needs both
        // SERVICES and SERVICE. "Smith's Plumbers LLC" ends as SMITH and PLUMBER.
        if (StopWords().contains(word) || word.size() < 3)
            continue;
        if (word.size() > 3 && word.endsWith(QLatin1Char('S')) && !word.endsWith(QLatin1String("SS")))
            word.chop(1);
        out << word;
    }
    return out;
}

QString GuessIndustry(const QString &clientName, const QList<TIndustry> &industries)
{
    const QStringList a = IndustryWords(clientName);
    if (a.isEmpty())
        return {};
    int best = 0;
    QString guess;
    for (const TIndustry &ind : industries) {
        int score = 0;
        for (const QString &b : IndustryWords(ind.Name)) {
            if (b.size() < 4)
                continue;
            // "Farmers Market" gives FARMER and MARKET; against the industry "Farm", FARMER begins
            // with FARM and is 2 longer, which scores 4. Each matching pair adds up, so longer and
            // more numerous matches win.
            for (const QString &w : a)
                if (w == b || (w.startsWith(b) && w.size() - b.size() <= 3))
                    score += int(b.size());
        }
        if (score > best) {
            best = score;
            guess = ind.Name;
        }
    }
    return guess;
}

QString IndustryAddRowText(const QString &query)
{
    return QStringLiteral("+ Add \"") + query + QStringLiteral("\" as a new industry");
}

QString SimilarIndustryBody(const QString &similar, const QString &typed)
{
    return QStringLiteral("Using the same industry for similar clients makes the suggestions better.\r\n\r\nUse \"") + similar
         + QStringLiteral("\", or add \"") + typed + QStringLiteral("\" anyway.");
}

TIndustryPickList IndustryPickRows(const QList<TIndustry> &all, const QString &search, const QString &current,
                                   const QString &guess)
{
    TIndustryPickList list;
    list.Query = OneBlank(search);
    const QString q = list.Query.toUpper();
    const QStringList w = IndustryWords(list.Query);
    bool exact = false;
    for (int i = 0; i < all.size(); ++i) {
        const TIndustry &ind = all.at(i);
        // Checked before the filter, so the add row is held back whenever an industry of that name
        // exists, in whatever case.
        if (ind.Name.compare(list.Query, Qt::CaseInsensitive) == 0)
            exact = true;
        if (!ListsIndustry(ind, q, w))
            continue;
        TIndustryPickRow row;
        row.Text = ind.Name;
        row.Industry = i;
        // Once there is a current industry the guess gets no mark. Marked rows carry no note.
        if (!current.isEmpty() && ind.Name.compare(current, Qt::CaseInsensitive) == 0)
            row.Mark = QStringLiteral("now");
        else if (current.isEmpty() && !guess.isEmpty() && ind.Name.compare(guess, Qt::CaseInsensitive) == 0)
            row.Mark = QStringLiteral("suggested");
        else
            row.Note = ind.Shared ? ind.Group : QStringLiteral("added by your firm");
        list.Rows << row;
    }
    if (!list.Query.isEmpty() && !exact) {
        TIndustryPickRow add;
        add.Text = IndustryAddRowText(list.Query);
        add.AddRow = true;
        list.Rows << add;
    }
    const QString want = current.isEmpty() ? guess : current;
    for (int i = 0; i < list.Rows.size() && !want.isEmpty(); ++i)
        if (!list.Rows.at(i).AddRow && list.Rows.at(i).Text.compare(want, Qt::CaseInsensitive) == 0) {
            list.Selected = i;
            break;
        }
    // When a search hides the wanted industry, the first row is taken, which is the add row if
    // nothing else matched. Without a search nothing is selected and the button stays off.
    if (list.Selected < 0 && !list.Query.isEmpty() && !list.Rows.isEmpty())
        list.Selected = 0;
    // Selected 10 gives TopRow 7; 2 or no selection gives 0.
    list.TopRow = std::max(0, list.Selected - 3);
    list.OkEnabled = list.Selected >= 0;
    list.OkCaption = list.Selected >= 0 && list.Rows.at(list.Selected).AddRow ? QStringLiteral("Add industry")
                                                                               : QStringLiteral("Use this industry");
    return list;
}
