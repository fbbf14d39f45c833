/*
 * Turns plain counts, names and flags into the words of the send window and its cards, without
 * touching a widget or a file. SendWindowState derives captions, hints and enabled flags from one
 * input struct, and FitDestText shortens the destination line with a measuring function the caller
 * passes in. The card functions fill a TCardSpec, several of them through Inform, and cut long
 * file lists to three entries and a count. No changing state is kept between calls, so they can
 * run in any order. Names that go into a card body pass through PlainName first.
 */
#include "uSendTexts.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Card texts break lines with CR LF. Br starts the next piece on a new line, and Blank, two breaks
// in a row, leaves an empty line between paragraphs.
const QString Br = QStringLiteral("\r\n");
const QString Blank = QStringLiteral("\r\n\r\n");
// Sets a file name apart from what is said about it in the Details of the cards with several hits.
const QString Dot = QStringLiteral("  \u00B7  ");

QString Paragraphs(const QStringList &parts) { return parts.join(Blank); }

// Fills a card that only informs. No and Key stay empty, so a card that needs a Key gets it from
// the caller afterwards, as in NotStatementsCard. The body is taken as it is: names in it must
// have gone through PlainName before.
TCardSpec Inform(const QString &title, const QString &subtitle, const QString &body, const QString &icon,
                 const QString &details = {}, const QString &button = QStringLiteral("Got it"))
{
    TCardSpec card;
    card.Title = title;
    card.Subtitle = subtitle;
    card.Body = body;
    card.Icon = icon;
    card.Details = details;
    card.Yes = button;
    return card;
}

// Explains the state of the send button, so its checks must agree with SendEnabled in
// SendWindowState: the first two answers name what still holds the button back, the last one
// appears just when it is enabled. With neither client nor files, the client is asked for first.
QString SendHintFor(const TSendStateInput &in)
{
    if (!in.ClientChosen)
        return QStringLiteral("Choose the client in the list above first.");
    if (in.Files == 0)
        return QStringLiteral("Add the statement files first.");
    return (in.Files == 1 ? QStringLiteral("Puts this file") : QStringLiteral("Puts these files"))
        + QStringLiteral(" in the Processing Center for %1. Then click Send to Cloud there.").arg(in.ClientName);
}

// The count picks one of three wordings; 0 tells how to select, since the remove button is
// disabled then.
QString RemoveHintFor(int selected)
{
    if (selected == 0)
        return QStringLiteral("Click a file in the list first. Hold Ctrl or Shift to choose more than one.");
    if (selected == 1)
        return QStringLiteral("Takes this file off the list. It stays in its folder on your computer.");
    return QStringLiteral("Takes these files off the list. They stay in their folders on your computer.");
}

} // namespace

QString PlainName(const QString &name)
{
    // The captured "b>" is put back as it was typed, so "<B>" keeps its capital and the name looks
    // unchanged on screen. The result does hold one more character for each match, so use it for
    // display and not to open a file or compare names. The pattern is static and built once.
    static const QRegularExpression bold(QStringLiteral("<(b>)"), QRegularExpression::CaseInsensitiveOption);
    QString plain = name;
    return plain.replace(bold, QStringLiteral("<\u200B\\1"));
}

// Works out the whole window state afresh from the input, so a caller can apply it after any
// change without knowing what changed. Selected, SelectedBank and SelectedCard count the
// selection, while Files, Bank and Card count the whole list.
TSendState SendWindowState(const TSendStateInput &in)
{
    TSendState s;
    // None and one selected share the caption without a number: 0 and 1 give "Remove from list", 2
    // gives "Remove 2 files from the list". The short caption differs from the long one only from
    // 2 up.
    s.RemoveCaption = in.Selected < 2 ? QStringLiteral("Remove from list")
                                      : QStringLiteral("Remove %1 files from the list").arg(in.Selected);
    s.RemoveShortCaption = in.Selected < 2 ? s.RemoveCaption : QStringLiteral("Remove %1 files").arg(in.Selected);
    s.RemoveEnabled = in.Selected > 0;
    // A kind is ticked when the whole selection is of that kind. With 3 selected, 3 bank ticks
    // Bank, while 2 bank and 1 card tick neither. Without the test for more than 0, an empty
    // selection would tick both, as 0 equals 0.
    s.BankChecked = in.Selected > 0 && in.SelectedBank == in.Selected;
    s.CardChecked = in.Selected > 0 && in.SelectedCard == in.Selected;
    s.RemoveHint = RemoveHintFor(in.Selected);
    s.ClearEnabled = in.Files > 0;
    s.Total = QString::number(in.Files);
    s.SendCaption = in.Files == 0 ? QStringLiteral("Continue")
        : in.Files == 1           ? QStringLiteral("Continue with 1 file")
                                  : QStringLiteral("Continue with %1 files").arg(in.Files);
    s.SendEnabled = in.ClientChosen && in.Files > 0;
    s.SendHint = SendHintFor(in);
    s.DestChosen = in.ClientChosen;
    // Without a client the line asks for one, and DestClient and DestKinds stay empty. DestChosen
    // tells the two cases apart, so look at it before fitting the text: FitDestText would put
    // "for" in front of an empty name.
    if (!in.ClientChosen) {
        s.DestText = QStringLiteral("Choose the client in the list above");
        return s;
    }
    s.DestClient = in.ClientName;
    // An empty list has no kinds to sum up, and KindSummaryText(0, 0) would say "Bank Statement"
    // whatever the combo box shows, so the combo's own text is used until a file is there.
    s.DestKinds = in.Files == 0 ? in.ComboText : KindSummaryText(in.Bank, in.Card);
    // FitDestText builds its text from the same pattern; change both together, or the line will
    // change its form when it is fitted. Giving both values to one arg call keeps a "%2" inside a
    // client name from being taken for a place to fill.
    s.DestText = QStringLiteral("for %1  \u00B7  %2").arg(s.DestClient, s.DestKinds);
    return s;
}

QString KindSummaryText(int bank, int card)
{
    // Numbers appear only when both kinds are present: 2 and 1 give "2 Bank, 1 Credit Card", while
    // 2 and 0 give "Bank Statements". With both at 0 the last line answers "Bank Statement", so a
    // caller with an empty list has to handle that itself.
    if (bank > 0 && card > 0)
        return QStringLiteral("%1 Bank, %2 Credit Card").arg(bank).arg(card);
    if (card > 0)
        return card >= 2 ? QStringLiteral("Credit Card Statements") : QStringLiteral("Credit Card Statement");
    return bank >= 2 ? QStringLiteral("Bank Statements") : QStringLiteral("Bank Statement");
}

// Shortens only the client name; the kinds stay whole. The width comes from textWidth, which must
// measure in the font the line is drawn with for the result to hold. A very small width can still
// return a text that is too wide, because shortening stops at the name's length and not at the
// width.
QString FitDestText(const QString &client, const QString &kinds, int width,
                    const std::function<int(const QString &)> &textWidth)
{
    const auto text = [&kinds](const QString &name) { return QStringLiteral("for %1  \u00B7  %2").arg(name, kinds); };
    QString name = client;
    QString shown = text(name);
    while (textWidth(shown) > width - 6 && name.size() > 6) {
        name.chop(1);
        // Blanks go before the ellipsis is added, so it follows a letter directly. "Harbor Co"
        // loses "o", then "C", and the blank left at the end goes too, which gives "Harbor…". This
        // trimming can take the name below 6 characters, and the outer loop then ends.
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        // The ellipsis goes into the shown text and not into name; otherwise the next round would
        // chop the ellipsis instead of a letter and the loop would not end.
        shown = text(name + QStringLiteral("\u2026"));
    }
    return shown;
}

bool CaptionFits(int textWidth, int buttonWidth)
{
    // A text 100 wide needs 105 + 28 = 133, so a button of 133 fits it and one of 132 does not.
    // The 5 percent grows with the text, while the 28 is the same for every caption.
    return int(std::lround(textWidth * 1.05)) + 28 <= buttonWidth;
}

QString FirstEntries(const QStringList &entries, bool dots)
{
    // mid gives what there is when the list is shorter, so up to three entries come out whole and
    // an empty list gives an empty text. Five entries give three lines and then "...and 2 more" or
    // "and 2 more".
    QStringList lines = entries.mid(0, 3);
    if (entries.size() > 3)
        lines << (dots ? QStringLiteral("...and %1 more") : QStringLiteral("and %1 more")).arg(entries.size() - 3);
    return lines.join(Br);
}

namespace {

// The too-big card of either kind: its title by the count, its subtitle and paragraphs as given.
TCardSpec TooBigCardOf(const QStringList &entries, const QString &subtitle, const QStringList &one,
                       const QStringList &several)
{
    // Exactly one entry takes the singular; an empty list would read as several, so call it with
    // at least one. The caller passes both sets of paragraphs, and only the one that matches the
    // count is joined.
    const bool single = entries.size() == 1;
    return Inform(single ? QStringLiteral("This file is a bit too big") : QStringLiteral("These files are a bit too big"),
                  subtitle, Paragraphs(single ? one : several), QStringLiteral("TVTOOBIG"), FirstEntries(entries, true));
}

} // namespace

TCardSpec TooBigCard(const QStringList &entries)
{
    // The 50 MB here is only wording. The limit itself is not checked in this function, so the
    // number has to be changed here, in the subtitle and in both paragraph lists, whenever the
    // real limit changes.
    return TooBigCardOf(
        entries, QStringLiteral("PDF statements up to 50 MB can be processed"),
        {QStringLiteral("The statement below is bigger than Tavrel can read in one go."),
         QStringLiteral("Statements up to 50 MB work great."),
         QStringLiteral("Two easy fixes: split it into smaller date ranges, or scan it again at a lower resolution, then "
                        "send it again."),
         QStringLiteral("Anything else you picked is already in the list.")},
        {QStringLiteral("The statements below are bigger than Tavrel can read in one go."),
         QStringLiteral("Statements up to 50 MB work great."),
         QStringLiteral("Two easy fixes: split each one into smaller date ranges, or scan it again at a lower "
                        "resolution, then send them again."),
         QStringLiteral("Anything else you picked is already in the list.")});
}

TCardSpec CsvTooBigCard(const QStringList &entries)
{
    // Here too the 100 MB stands in the subtitle and in both lists. The advice differs from the
    // PDF card, since a lower scan resolution means nothing for a CSV.
    return TooBigCardOf(
        entries, QStringLiteral("CSV files up to 100 MB can be processed"),
        {QStringLiteral("The CSV file below is bigger than Tavrel can read in one go."),
         QStringLiteral("CSV files up to 100 MB work great."),
         QStringLiteral("An easy fix: split it into smaller date ranges, each in a file of its own, then send them again."),
         QStringLiteral("Anything else you picked is already in the list.")},
        {QStringLiteral("The CSV files below are bigger than Tavrel can read in one go."),
         QStringLiteral("CSV files up to 100 MB work great."),
         QStringLiteral("An easy fix: split each one into smaller date ranges, each in a file of its own, then send "
                        "them again."),
         QStringLiteral("Anything else you picked is already in the list.")});
}

TCardSpec LinkOutsideCard(const QStringList &entries)
{
    // The two bodies are written out in full instead of being patched word by word, because verbs,
    // nouns and pronouns all change with the count. A change of meaning must be made in both.
    const bool one = entries.size() == 1;
    const QString body = one
        ? Paragraphs({QStringLiteral("The item below is a link to a file outside your own files, so it was not added "
                                     "to the list."),
                      QStringLiteral("Tavrel follows a link only to a file of your own in your home folder. Pick the "
                                     "statement file itself, or copy it into your folders first."),
                      QStringLiteral("Anything else you picked is already in the list.")})
        : Paragraphs({QStringLiteral("The items below are links to files outside your own files, so they were not "
                                     "added to the list."),
                      QStringLiteral("Tavrel follows a link only to a file of your own in your home folder. Pick the "
                                     "statement files themselves, or copy them into your folders first."),
                      QStringLiteral("Anything else you picked is already in the list.")});
    return Inform(one ? QStringLiteral("This link leads out of your files") : QStringLiteral("These links lead out of your files"),
                  QStringLiteral("Tavrel sends only your own statement files"), body, QStringLiteral("TVBADFILE"),
                  FirstEntries(entries, true));
}

TCardSpec UnreadableCard(const QStringList &entries)
{
    const bool one = entries.size() == 1;
    // The body names the possible causes without choosing one, because the function is given only
    // the entries and not why each was refused.
    const QString body = one
        ? Paragraphs({QStringLiteral("Tavrel couldn't open the file below as a statement."),
                      QStringLiteral("It may be empty, or not really a PDF or CSV: a renamed file, or a download or "
                                     "scan that did not finish."),
                      QStringLiteral("Please open it to check, then pick it again."),
                      QStringLiteral("Anything else you chose is already in the list.")})
        : Paragraphs({QStringLiteral("Tavrel couldn't open the files below as statements."),
                      QStringLiteral("They may be empty, or not really PDFs or CSVs: renamed files, or downloads or "
                                     "scans that did not finish."),
                      QStringLiteral("Please open them to check, then pick them again."),
                      QStringLiteral("Anything else you chose is already in the list.")});
    return Inform(one ? QStringLiteral("This file can't be read") : QStringLiteral("These files can't be read"),
                  QStringLiteral("A statement needs to be a real PDF or CSV"), body, QStringLiteral("TVBADFILE"),
                  FirstEntries(entries, true));
}

TCardSpec EmptyCsvCard(const QStringList &entries)
{
    const bool one = entries.size() == 1;
    // Only the first paragraph exists twice. The second changes by one word, so its arg call fills
    // in "it" or "them"; it belongs to that literal alone and leaves the first paragraph
    // untouched.
    const QString body = Paragraphs(
        {one ? QStringLiteral("The file below has its first line and nothing after it, so it was not added to the list.")
             : QStringLiteral("The files below have their first line and nothing after it, so they were not added to "
                              "the list."),
         QStringLiteral("Put one transaction on each row below the first line, then pick %1 again.")
             .arg(one ? QStringLiteral("it") : QStringLiteral("them"))});
    return Inform(one ? QStringLiteral("This CSV has no transactions") : QStringLiteral("These CSV files have no transactions"),
                  QStringLiteral("There is nothing under the first line"), body, QStringLiteral("TVCSV"),
                  FirstEntries(entries, true));
}

TCardSpec OffTemplateCard(const QStringList &paths)
{
    // Filled by hand and not through Inform, because it has two buttons. No carries an action of
    // its own here, getting the template, so a caller must not treat it as a plain cancel. Yes
    // sends the files as they are.
    TCardSpec card;
    card.Title = QStringLiteral("This CSV does not follow the Tavrel template");
    card.Subtitle = QStringLiteral("Tavrel may read its amounts wrongly");
    card.Body = Paragraphs(
        {QStringLiteral("Tavrel reads CSV files in one layout: the first line Date,Amount,Description, then one "
                        "transaction on each row. %1 differently, so money in can come out as money out, or the other "
                        "way round.")
             .arg(paths.size() == 1 ? QStringLiteral("This file starts") : QStringLiteral("These files start")),
         QStringLiteral("Get the template, copy the transactions into it and pick the new file."),
         QStringLiteral("Or send as it is, and check every amount in the review.")});
    card.Details = FirstEntries(paths, true);
    card.Yes = QStringLiteral("Send anyway");
    card.No = QStringLiteral("Get the template");
    card.Icon = QStringLiteral("TVCSV");
    return card;
}

TCardSpec NotStatementsCard(const QStringList &items, bool hadFolder)
{
    const bool one = items.size() == 1;
    QString body = one ? QStringLiteral("The item below is not a PDF or CSV file, so it is not in the list.")
                       : QStringLiteral("The items below are not PDF or CSV files, so they are not in the list.");
    // The advice about folders is added only when a folder was among the items, as it would puzzle
    // someone who dropped, say, a picture.
    if (hadFolder)
        body += Blank + QStringLiteral("To send the statements in a folder, open the folder and drag the files from inside it.");
    QStringList names;
    for (const QString &item : items) {
        // Shows the last part of a path. "/data/March/" loses its closing slash and gives "March";
        // without that step the part after the last slash would be empty. A name without any slash
        // stays whole, since lastIndexOf gives -1 and the cut starts at 0. The length test keeps
        // "/" from being chopped to nothing, and the item itself is then listed.
        QString trimmed = item;
        while (trimmed.endsWith(QLatin1Char('/')) && trimmed.size() > 1)
            trimmed.chop(1);
        const QString last = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
        names << (last.isEmpty() ? item : last);
    }
    TCardSpec card = Inform(QStringLiteral("Only PDF and CSV files can be added"),
                            one ? QStringLiteral("1 item was not added")
                                : QStringLiteral("%1 items were not added").arg(items.size()),
                            body, QStringLiteral("TVWARN"), FirstEntries(names, false), QStringLiteral("OK"));
    // Inform leaves Key empty, so it is set on the finished card.
    card.Key = QStringLiteral("send_drop_not_statement");
    return card;
}

TCardSpec ConfirmRemoveCard(const QStringList &names, bool clearAll)
{
    TCardSpec card;
    card.Icon = QStringLiteral("TVQUESTION");
    card.Details = FirstEntries(names, false);
    // Key is set before the split by count, so clearing a list of one file keeps the key for
    // clearing although it shows the wording for a single file.
    card.Key = clearAll ? QStringLiteral("send_clear_list") : QStringLiteral("send_remove_files");
    // With one file clearAll changes no wording, because removing it and clearing the list come to
    // the same thing. From two files on it changes the title and the Yes button.
    if (names.size() == 1) {
        card.Title = QStringLiteral("Remove this file from the list?");
        card.Subtitle = QStringLiteral("You can add it again at any time");
        card.Body = QStringLiteral("It will not be sent. The file stays in its folder on your computer.");
        card.Yes = QStringLiteral("Remove from list");
        card.No = QStringLiteral("Keep it");
        return card;
    }
    card.Title = clearAll ? QStringLiteral("Remove all %1 files from the list?").arg(names.size())
                          : QStringLiteral("Remove %1 files from the list?").arg(names.size());
    card.Subtitle = QStringLiteral("You can add them again at any time");
    card.Body = QStringLiteral("They will not be sent. The files stay in their folders on your computer.");
    card.Yes = clearAll ? QStringLiteral("Clear the list") : QStringLiteral("Remove %1 files").arg(names.size());
    card.No = QStringLiteral("Keep them");
    return card;
}

TCardSpec NothingToSendCard()
{
    // The only card here that takes no values. It has no icon name and no Details, and its button
    // is Inform's default.
    return Inform(QStringLiteral("Nothing to send"), QStringLiteral("No statement files in the list"),
                  QStringLiteral("Use \"Select Statement Files\" to add the PDF or CSV statements first."), QString());
}

TCardSpec SendAskCard(const QString &client, int bank, int card, int files)
{
    // One count text serves the subtitle, the Files line and the Yes button, so the three cannot
    // disagree. It comes from files alone; bank and card decide only the wording of the types and
    // are not checked against it.
    const QString count = files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
    TCardSpec ask;
    ask.Title = QStringLiteral("Send these statements?");
    ask.Subtitle = QStringLiteral("%1 ready to upload").arg(count);
    ask.Body = QStringLiteral("Please check the details below before the upload starts. Is everything right?");
    // Three lines, with "types" in the plural only when both kinds are present. For 2 bank and 1
    // card the middle one reads "Statement types:  2 Bank, 1 Credit Card". The client name stands
    // here as given, since this is Details and not the body.
    ask.Details = QStringList{QStringLiteral("Client:  ") + client,
                               (bank > 0 && card > 0 ? QStringLiteral("Statement types:  ") : QStringLiteral("Statement type:  "))
                                   + KindSummaryText(bank, card),
                               QStringLiteral("Files:  ") + count}
                       .join(Br);
    ask.Yes = QStringLiteral("Yes, send %1").arg(count);
    ask.No = QStringLiteral("Go back");
    ask.Icon = QStringLiteral("TVQUESTION");
    return ask;
}

TCardSpec PickAgainCard(const QString &file)
{
    // The path is joined on with + and not filled in by arg, so a percent sign in a file name has
    // no effect on the text.
    return Inform(QStringLiteral("Pick the file again"), QString(),
                  QStringLiteral("The statement file is no longer where it was sent from:") + Br + PlainName(file) + Blank
                      + QStringLiteral("Use Select Statement Files to pick it, then continue."),
                  QString());
}

TCardSpec TemplateSavedCard(const QString &path)
{
    // Cuts after the last slash: "/data/forms/t.csv" gives "t.csv" for the subtitle and
    // "/data/forms/" for the body. Without a slash the index is -1, so the whole path becomes the
    // name and the folder is empty. Only the folder goes through PlainName, as only it lands in
    // the body.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return Inform(QStringLiteral("CSV template saved"), path.mid(slash + 1),
                  Paragraphs({QStringLiteral("Keep the first line as it is and put one transaction on each row below "
                                             "it, in place of the three examples."),
                              QStringLiteral("Dates as MM/DD/YYYY, money out negative (-125.40), money in positive, "
                                             "and no $ signs."),
                              QStringLiteral("Saved in:  ") + PlainName(path.left(slash + 1))}),
                  QStringLiteral("TVDONE"));
}

TCardSpec TemplateNotSavedCard(const QString &path)
{
    // The body gives two possible causes, because this function gets the path alone and no error
    // from the write.
    return Inform(QStringLiteral("The template was not saved"), QString(),
                  QStringLiteral("Tavrel could not write the file:") + Br + PlainName(path) + Blank
                      + QStringLiteral("It may be open in another program, or the folder may not allow saving.") + Blank
                      + QStringLiteral("Close the file or choose another folder, then try again."),
                  QStringLiteral("TVWARN"));
}

// Needs at least one hit: with an empty list all_of answers true and hits.first() would then be
// read. One hit gets its own wording and returns early; several are summed up by whether they
// point to the same other client and how they were flagged.
TCardSpec WrongClientCard(const QString &chosen, const QList<TWrongClientHit> &hits, bool longYesFits)
{
    TCardSpec card;
    card.Subtitle = QStringLiteral("Please check the client before you continue");
    card.Icon = QStringLiteral("TVSWITCH");
    card.Key = QStringLiteral("send_wrong_client");
    card.No = QStringLiteral("Go back");
    const bool one = hits.size() == 1;
    // The long caption holds the client name and can be any length, so the caller measures it
    // beforehand and says in longYesFits whether it may be used.
    card.Yes = longYesFits ? QStringLiteral("Send to %1 anyway").arg(chosen)
                           : (one ? QStringLiteral("Send it anyway") : QStringLiteral("Send them anyway"));
    // The body gets the name from PlainName, while Details and the Yes button use the name as
    // given.
    const QString c = PlainName(chosen);
    if (one) {
        const TWrongClientHit &hit = hits.first();
        const QString other = PlainName(hit.Other);
        // Each arg call fills its own literal before the pieces are joined, so a "%1" inside a
        // client or file name cannot be taken for a place to fill.
        card.Title = QStringLiteral("This file may belong to another client");
        card.Body = (hit.AddedFor ? QStringLiteral("You added the file for %1").arg(other)
                                  : QStringLiteral("The file name mentions %1").arg(other))
            + QStringLiteral(", but the client you chose is %1.").arg(c) + Blank
            + QStringLiteral("Click Go back to choose another client. If the file is really for %1, you can send it anyway.").arg(c);
        card.Details = QStringList{hit.File,
                                   (hit.AddedFor ? QStringLiteral("Added for:  ") : QStringLiteral("The name mentions:  ")) + hit.Other,
                                   QStringLiteral("Client you chose:  ") + chosen}
                           .join(Br);
        return card;
    }
    // Case is ignored, so "Acme" and "ACME" count as one client and the card names it, in the
    // spelling of the first hit. Otherwise it says just "other clients", and the lines in Details
    // tell which.
    const bool sameOther = std::all_of(hits.begin(), hits.end(), [&hits](const TWrongClientHit &h) {
        return h.Other.compare(hits.first().Other, Qt::CaseInsensitive) == 0;
    });
    // The number of hits flagged by AddedFor picks the lead: all, none or a mix. For a mix with
    // one other client, Acme, it reads "added for Acme and some file names mention that client",
    // so the name is not said twice.
    const auto added = std::count_if(hits.begin(), hits.end(), [](const TWrongClientHit &h) { return h.AddedFor; });
    const QString others = sameOther ? PlainName(hits.first().Other) : QStringLiteral("other clients");
    QString lead;
    if (added == hits.size())
        lead = QStringLiteral("You added the files for %1").arg(others);
    else if (added == 0)
        lead = QStringLiteral("The file names mention %1").arg(others);
    else
        lead = QStringLiteral("Some of these files were added for %1 and some file names mention %2")
                   .arg(others, sameOther ? QStringLiteral("that client") : others);
    card.Title = sameOther ? QStringLiteral("These files may belong to another client")
                           : QStringLiteral("These files may belong to other clients");
    card.Body = lead + QStringLiteral(", but the client you chose is %1.").arg(c) + Blank
        + QStringLiteral("Click Go back to choose another client. If the files are really for %1, you can send them anyway.").arg(c);
    QStringList lines;
    // Cut by hand in the manner of FirstEntries, because the closing line with the chosen client
    // must stay visible after the count. Five hits give three lines, "and 2 more" and that line.
    for (const TWrongClientHit &hit : hits.mid(0, 3))
        lines << hit.File + Dot + (hit.AddedFor ? QStringLiteral("added for ") : QStringLiteral("mentions ")) + hit.Other;
    if (hits.size() > 3)
        lines << QStringLiteral("and %1 more").arg(hits.size() - 3);
    lines << QStringLiteral("Client you chose:  ") + chosen;
    card.Details = lines.join(Br);
    return card;
}

// Yes sends again and No removes from the list, so No changes something here and is not a way
// back. longNoFits matters only for several hits; the card for one hit has a fixed caption.
TCardSpec AlreadySentCard(const QString &client, const QList<TAlreadySentLine> &hits, bool longNoFits)
{
    TCardSpec card;
    card.Subtitle = QStringLiteral("The same transactions could go into QuickBooks twice");
    card.Icon = QStringLiteral("TVTWICE");
    card.Key = QStringLiteral("send_already_sent");
    const QString c = PlainName(client);
    if (hits.size() == 1) {
        const TAlreadySentLine &hit = hits.first();
        card.Yes = QStringLiteral("Send it again");
        card.No = QStringLiteral("Remove it from the list");
        // A sent file and a waiting one need different advice: only the sent one may have been
        // deleted or left unfinished, so only that text names a reason to send again.
        if (hit.Sent) {
            card.Title = QStringLiteral("This file was already sent");
            card.Body = QStringLiteral("Tavrel has sent this file for %1 before.").arg(c) + Blank
                + QStringLiteral("We suggest you remove it from the list. Send it again only if the first one was "
                                 "deleted or did not finish.");
            card.Details = QStringLiteral("%1 was already sent for %2 on %3.").arg(hit.File, client, hit.Date);
        } else {
            card.Title = QStringLiteral("This file is already waiting to be sent");
            card.Body = QStringLiteral("This file is already in the Processing Center for %1, waiting to be sent.").arg(c)
                + Blank + QStringLiteral("We suggest you remove it from this list.");
            card.Details = QStringLiteral("%1 is already waiting to be sent for %2. It was added on %3.")
                               .arg(hit.File, client, hit.Date);
        }
        return card;
    }
    // One waiting file is enough to change the title, because "already sent" would be untrue for
    // it. The lines in Details then say for each listed file whether it was sent or is waiting.
    const bool anyWaiting = std::any_of(hits.begin(), hits.end(), [](const TAlreadySentLine &h) { return !h.Sent; });
    card.Title = anyWaiting ? QStringLiteral("These files are already in Tavrel") : QStringLiteral("These files were already sent");
    card.Body = QStringLiteral("Tavrel already has these files for %1.").arg(c) + Blank
        + QStringLiteral("We suggest you remove them from the list. Send them again only if the first ones were "
                         "deleted or did not finish.");
    QStringList lines;
    for (const TAlreadySentLine &hit : hits.mid(0, 3))
        lines << hit.File + Dot + (hit.Sent ? QStringLiteral("sent on ") : QStringLiteral("waiting, added on ")) + hit.Date;
    if (hits.size() > 3)
        lines << QStringLiteral("and %1 more").arg(hits.size() - 3);
    card.Details = lines.join(Br);
    card.Yes = QStringLiteral("Send them again");
    card.No = longNoFits ? QStringLiteral("Remove them from the list") : QStringLiteral("Remove from the list");
    return card;
}

QString QueuedWhereNextText(int files)
{
    // The singular has its own sentence, as the verb and pronoun change too. Any other count, 0
    // included, takes the plural with its number.
    return files == 1 ? QStringLiteral("1 statement waits in Statements Queued. Click Send to Cloud (Continue) in the "
                                       "Processing Center to send it to the Tavrel cloud.")
                      : QStringLiteral("%1 statements wait in Statements Queued. Click Send to Cloud (Continue) in the "
                                       "Processing Center to send them to the Tavrel cloud.")
                            .arg(files);
}
