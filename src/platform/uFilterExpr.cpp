/*
 * Turns a filter text into a tree of conditions and tests rows against it. Parse runs a
 * recursive-descent parser that looks one token ahead, resolves field names to indexes and
 * converts literals to the type of the field they meet, so these errors surface as EDatabaseError
 * before a row is read. Evaluate walks the tree for one row, letting the row compare a field
 * itself where it can and reading the values otherwise. Terms and RequiredEquality read the same
 * tree to hand simple conditions to a caller.
 */
#include "platform/uFilterExpr.h"

namespace memtable {

namespace {

enum class TTok { End, Name, Text, Number, LParen, RParen, Op, And, Or, Not, Is, Null, True, False };

struct TToken
{
    TTok Kind = TTok::End;
    QString Text;
    // Counted from 0; Fail adds 1 for the message.
    int Pos = 0;
};

enum class TOp { Eq, Ne, Lt, Le, Gt, Ge };

} // namespace

struct TFilterExpr::TNode
{
    enum class TKind { And, Or, Not, Compare, IsNull } Kind = TKind::Compare;
    std::unique_ptr<TNode> Left, Right;   // And/Or; Not uses Left
    // Compare / IsNull
    TOp Op = TOp::Eq;
    bool Negate = false;                  // IS NOT NULL
    // Both are set when two fields are compared, and both stay -1 when two literals are.
    int LeftField = -1, RightField = -1;  // -1: the side is the constant
    TValue LeftConst, RightConst;
    // The constant is then stored without its star.
    bool Partial = false;                 // "abc*": prefix match
};

namespace {

class TParser
{
public:
    // Loads the first token, because each parsing method expects FTok to stand on the first token
    // of its part and leaves it on the token after.
    TParser(const QString &text, const TFilterExpr::TResolver &resolver, TFilterOptions options)
        : FText(text), FResolver(resolver), FOptions(options)
    {
        Advance();
    }

    std::unique_ptr<TFilterExpr::TNode> ParseAll()
    {
        // ParseOr stops at the first token it cannot use, so in "A = 1 B" the leftover B is
        // reported here instead of being ignored.
        auto node = ParseOr();
        if (FTok.Kind != TTok::End)
            Fail(QStringLiteral("unexpected '%1'").arg(FTok.Text));
        return node;
    }

private:
    using TNode = TFilterExpr::TNode;

    // Kind and Text describe a literal and mean nothing when IsField is set.
    struct TOperand
    {
        bool IsField = false;
        TFilterExpr::TFieldRef Field;
        TTok Kind = TTok::Null;   // the literal's kind
        QString Text;
    };

    [[noreturn]] void Fail(const QString &why) const
    {
        throw EDatabaseError(QStringLiteral("Filter expression incorrect at position %1: %2.")
                                 .arg(FTok.Pos + 1)
                                 .arg(why));
    }

    void Advance()
    {
        const int n = static_cast<int>(FText.size());
        while (FPos < n && FText[FPos].isSpace())
            ++FPos;
        // The token is reset and its position set before anything can fail, so an error inside a
        // token points to its start: a quote left open at index 4 is reported at position 5. At
        // the end of the text the fresh token already has the kind End.
        FTok = TToken{};
        FTok.Pos = FPos;
        if (FPos >= n)
            return;
        const QChar c = FText[FPos];
        if (c == u'(' || c == u')') {
            FTok.Kind = c == u'(' ? TTok::LParen : TTok::RParen;
            FTok.Text = c;
            ++FPos;
            return;
        }
        if (c == u'\'' || c == u'"') {
            QString value;
            ++FPos;
            for (;;) {
                if (FPos >= n)
                    Fail(QStringLiteral("the quoted text is not closed"));
                if (FText[FPos] == c) {
                    // A doubled quote stands for one quote character: 'O''Brien' reads as O'Brien.
                    // The other kind of quote needs no doubling.
                    if (FPos + 1 < n && FText[FPos + 1] == c) {
                        value += c;
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                value += FText[FPos++];
            }
            FTok.Kind = TTok::Text;
            FTok.Text = value;
            return;
        }
        // A bracketed name skips the keyword test below, so [Null] or a name with spaces can be a
        // field.
        if (c == u'[') {
            const int close = FText.indexOf(u']', FPos + 1);
            if (close < 0)
                Fail(QStringLiteral("the field name in brackets is not closed"));
            FTok.Kind = TTok::Name;
            FTok.Text = FText.mid(FPos + 1, close - FPos - 1).trimmed();
            FPos = close + 1;
            return;
        }
        if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
            QString op = c;
            ++FPos;
            // Joins the two-character operators. "==" is also taken as one token here and is then
            // refused by ParseComparison as unknown.
            if (FPos < n && (FText[FPos] == u'=' || (c == u'<' && FText[FPos] == u'>')))
                op += FText[FPos++];
            if (op == u"!")
                Fail(QStringLiteral("'!' must be followed by '='"));
            FTok.Kind = TTok::Op;
            FTok.Text = op;
            return;
        }
        // A sign belongs to the number only when a digit or a point follows directly; there is no
        // arithmetic, so any other sign ends as an unexpected character.
        const bool signedNumber = (c == u'-' || c == u'+') && FPos + 1 < n
                                  && (FText[FPos + 1].isDigit() || FText[FPos + 1] == u'.');
        if (c.isDigit() || signedNumber || (c == u'.' && FPos + 1 < n && FText[FPos + 1].isDigit())) {
            const int start = FPos++;
            // Takes every digit and point in a run, so "1.2.3" is one token; whether it is a valid
            // value is settled in Literal.
            while (FPos < n && (FText[FPos].isDigit() || FText[FPos] == u'.'))
                ++FPos;
            FTok.Kind = TTok::Number;
            FTok.Text = FText.mid(start, FPos - start);
            return;
        }
        if (c.isLetter() || c == u'_') {
            const int start = FPos++;
            // Points are part of a name, so a dotted name reaches the resolver as one text.
            while (FPos < n
                   && (FText[FPos].isLetterOrNumber() || FText[FPos] == u'_' || FText[FPos] == u'.'))
                ++FPos;
            FTok.Text = FText.mid(start, FPos - start);
            // Keywords match in any letter case, while the token keeps the spelling as typed for
            // the resolver and the messages.
            const QString up = FTok.Text.toUpper();
            if (up == u"AND")
                FTok.Kind = TTok::And;
            else if (up == u"OR")
                FTok.Kind = TTok::Or;
            else if (up == u"NOT")
                FTok.Kind = TTok::Not;
            else if (up == u"IS")
                FTok.Kind = TTok::Is;
            else if (up == u"NULL")
                FTok.Kind = TTok::Null;
            else if (up == u"TRUE")
                FTok.Kind = TTok::True;
            else if (up == u"FALSE")
                FTok.Kind = TTok::False;
            else
                FTok.Kind = TTok::Name;
            return;
        }
        Fail(QStringLiteral("unexpected character '%1'").arg(c));
    }

    // OR binds loosest: "A = 1 OR B = 2 AND C = 3" keeps the AND pair together as the right side.
    // Repeated ORs nest to the left, so they are evaluated in the order written.
    std::unique_ptr<TNode> ParseOr()
    {
        auto left = ParseAnd();
        while (FTok.Kind == TTok::Or) {
            Advance();
            auto node = std::make_unique<TNode>();
            node->Kind = TNode::TKind::Or;
            node->Left = std::move(left);
            node->Right = ParseAnd();
            left = std::move(node);
        }
        return left;
    }

    std::unique_ptr<TNode> ParseAnd()
    {
        auto left = ParseFactor();
        while (FTok.Kind == TTok::And) {
            Advance();
            auto node = std::make_unique<TNode>();
            node->Kind = TNode::TKind::And;
            node->Left = std::move(left);
            node->Right = ParseFactor();
            left = std::move(node);
        }
        return left;
    }

    // NOT applies to the next factor only: "NOT A = 1 AND B = 2" negates just the first
    // comparison. Parentheses start again at ParseOr and leave no node of their own.
    std::unique_ptr<TNode> ParseFactor()
    {
        if (FTok.Kind == TTok::Not) {
            Advance();
            auto node = std::make_unique<TNode>();
            node->Kind = TNode::TKind::Not;
            node->Left = ParseFactor();
            return node;
        }
        if (FTok.Kind == TTok::LParen) {
            Advance();
            auto node = ParseOr();
            if (FTok.Kind != TTok::RParen)
                Fail(QStringLiteral("')' expected"));
            Advance();
            return node;
        }
        return ParseComparison();
    }

    TOperand ParseOperand()
    {
        TOperand o;
        switch (FTok.Kind) {
        case TTok::Name:
            o.IsField = true;
            o.Field = FResolver(FTok.Text);
            // Checked before Advance, so the reported position is that of the name.
            if (o.Field.Index < 0)
                Fail(QStringLiteral("field '%1' not found").arg(FTok.Text));
            break;
        case TTok::Text:
        case TTok::Number:
        case TTok::Null:
        case TTok::True:
        case TTok::False:
            o.Kind = FTok.Kind;
            o.Text = FTok.Text;
            break;
        default:
            Fail(FTok.Kind == TTok::End ? QStringLiteral("a value is missing")
                                        : QStringLiteral("unexpected '%1'").arg(FTok.Text));
        }
        Advance();
        return o;
    }

    // A literal as a value of the field type it is compared with.
    TValue Literal(const TOperand &o, TFieldType type, bool &partial)
    {
        // Cleared first, so each early return leaves it false.
        partial = false;
        QVariant v;
        switch (o.Kind) {
        case TTok::Null: return std::monostate{};
        case TTok::True: v = true; break;
        case TTok::False: v = false; break;
        case TTok::Number: v = o.Text; break;
        default: {
            QString text = o.Text;
            // For a string field 'abc*' becomes the prefix abc, unless the options switch partial
            // matching off. For other types the star stays in the text and goes through the
            // conversion.
            if (IsStringType(type) && !(FOptions & foNoPartialCompare) && text.endsWith(u'*')) {
                partial = true;
                text.chop(1);
            }
            v = text;
        }
        }
        if (type == ftUnknown) {
            // Two literals: compare as text or numbers.
            if (o.Kind == TTok::Number) {
                bool ok = false;
                const double d = o.Text.toDouble(&ok);
                return ok ? TValue(d) : TValue(o.Text);
            }
            if (o.Kind == TTok::True || o.Kind == TTok::False)
                return TValue(qint64(o.Kind == TTok::True ? 1 : 0));
            return TValue(o.Text);
        }
        TValue out;
        // Numbers arrive here as text too, so the field type alone decides how "5" is stored.
        if (!ToValue(type, v, out))
            Fail(QStringLiteral("'%1' is not a valid %2 value").arg(o.Text, FieldTypeName(type)));
        return out;
    }

    std::unique_ptr<TNode> ParseComparison()
    {
        const TOperand left = ParseOperand();
        auto node = std::make_unique<TNode>();
        // IS takes only NULL or NOT NULL, and only with a field on its left.
        if (FTok.Kind == TTok::Is) {
            Advance();
            node->Kind = TNode::TKind::IsNull;
            if (FTok.Kind == TTok::Not) {
                node->Negate = true;
                Advance();
            }
            if (FTok.Kind != TTok::Null)
                Fail(QStringLiteral("NULL expected"));
            Advance();
            if (!left.IsField)
                Fail(QStringLiteral("IS NULL needs a field"));
            node->LeftField = left.Field.Index;
            return node;
        }
        if (FTok.Kind != TTok::Op)
            Fail(FTok.Kind == TTok::End ? QStringLiteral("a comparison is missing")
                                        : QStringLiteral("a comparison expected at '%1'").arg(FTok.Text));
        const QString op = FTok.Text;
        if (op == u"=")
            node->Op = TOp::Eq;
        else if (op == u"<>" || op == u"!=")
            node->Op = TOp::Ne;
        else if (op == u"<")
            node->Op = TOp::Lt;
        else if (op == u"<=")
            node->Op = TOp::Le;
        else if (op == u">")
            node->Op = TOp::Gt;
        else if (op == u">=")
            node->Op = TOp::Ge;
        else
            Fail(QStringLiteral("unknown comparison '%1'").arg(op));
        Advance();
        const TOperand right = ParseOperand();

        // "F = NULL" / "F <> NULL" read as IS [NOT] NULL.
        const TOperand *field = left.IsField ? &left : (right.IsField ? &right : nullptr);
        // With fields on both sides this points to the right one, which the IsField test below
        // turns away. With two literals, field is null and this is not used.
        const TOperand *other = field == &left ? &right : &left;
        if (field && !other->IsField && other->Kind == TTok::Null
            && (node->Op == TOp::Eq || node->Op == TOp::Ne)) {
            node->Kind = TNode::TKind::IsNull;
            node->Negate = node->Op == TOp::Ne;
            node->LeftField = field->Field.Index;
            return node;
        }

        node->Kind = TNode::TKind::Compare;
        bool partial = false;
        // A literal takes the type of the field on the opposite side, whichever side that is: in
        // "5 < F" the 5 is converted for F. At most one call can meet a string field, so the
        // shared partial flag belongs to that literal.
        if (left.IsField)
            node->LeftField = left.Field.Index;
        else
            node->LeftConst = Literal(left, right.IsField ? right.Field.Type : ftUnknown, partial);
        if (right.IsField)
            node->RightField = right.Field.Index;
        else
            node->RightConst = Literal(right, left.IsField ? left.Field.Type : ftUnknown, partial);
        // Only = and <> match by prefix; orderings do not.
        node->Partial = partial && (node->Op == TOp::Eq || node->Op == TOp::Ne);
        return node;
    }

    // The text and the resolver are held by reference and must outlive the parser.
    const QString &FText;
    const TFilterExpr::TResolver &FResolver;
    TFilterOptions FOptions;
    // The index just past the current token, where the next Advance starts reading.
    int FPos = 0;
    TToken FTok;
};

// Splits an operator into the comparison results that satisfy it: <= sets Less and Equal, <> sets
// Less and Greater.
void SetOrders(TFilterExpr::TTerm &term, TOp op)
{
    term.Less = op == TOp::Lt || op == TOp::Le || op == TOp::Ne;
    term.Equal = op == TOp::Eq || op == TOp::Le || op == TOp::Ge;
    term.Greater = op == TOp::Gt || op == TOp::Ge || op == TOp::Ne;
}

// The order is negative, zero or positive as the left side is below, equal to or above the right.
bool Holds(TOp op, int order)
{
    switch (op) {
    case TOp::Eq: return order == 0;
    case TOp::Ne: return order != 0;
    case TOp::Lt: return order < 0;
    case TOp::Le: return order <= 0;
    case TOp::Gt: return order > 0;
    case TOp::Ge: return order >= 0;
    }
    return false;
}

// `holds`: a node known to hold for the row (or none), not tested again.
bool Eval(const TFilterExpr::TNode &n, TFilterExpr::TRow &row, bool ci, const TFilterExpr::TNode *holds)
{
    using TKind = TFilterExpr::TNode::TKind;
    using TRow = TFilterExpr::TRow;
    // Compares the node's address, so an equal condition written elsewhere in the filter is still
    // tested.
    if (&n == holds)
        return true;
    switch (n.Kind) {
    // Stops at the first side that decides, so the row may never be asked for the fields of the
    // right side.
    case TKind::And: return Eval(*n.Left, row, ci, holds) && Eval(*n.Right, row, ci, holds);
    case TKind::Or: return Eval(*n.Left, row, ci, holds) || Eval(*n.Right, row, ci, holds);
    // Logic here has two values, not SQL's three: for a null F, "F > 5" is false and so "NOT F >
    // 5" is true.
    case TKind::Not: return !Eval(*n.Left, row, ci, holds);
    // The inequality flips the answer when Negate is set: a null value gives true for IS NULL and
    // false for IS NOT NULL.
    case TKind::IsNull: return IsNullValue(row.Read(n.LeftField)) != n.Negate;
    case TKind::Compare: break;
    }
    // Null equals nothing (two nulls included); orderings with a null are false.
    const bool fieldLeft = n.LeftField >= 0 && n.RightField < 0;
    // Exactly one side is a field, so the row may compare it in place without handing out a value.
    // Prefix matches and comparisons of two fields or two literals go to the general path below.
    if (!n.Partial && (fieldLeft || (n.RightField >= 0 && n.LeftField < 0))) {
        const TValue &constant = fieldLeft ? n.RightConst : n.LeftConst;
        if (IsNullValue(constant))
            return n.Op == TOp::Ne;
        // The last argument tells the row that only equal or different matters, not which side is
        // greater. When the row answers kUnknown, control falls through to reading the value.
        const int c = row.Compare(fieldLeft ? n.LeftField : n.RightField, constant, ci,
                                  n.Op == TOp::Eq || n.Op == TOp::Ne);
        if (c == TRow::kNull)
            return n.Op == TOp::Ne;
        // The row reports the field against the constant, so the sign is turned when the constant
        // is on the left: for "5 < F" with F = 7 the row answers above zero, the turned value is
        // below zero, and < holds.
        if (c != TRow::kUnknown)
            return Holds(n.Op, fieldLeft ? c : -c);
    }
    const TValue a = n.LeftField >= 0 ? row.Read(n.LeftField) : n.LeftConst;
    const TValue b = n.RightField >= 0 ? row.Read(n.RightField) : n.RightConst;
    if (IsNullValue(a) || IsNullValue(b))
        return n.Op == TOp::Ne;
    if (n.Partial) {
        // The literal is the prefix and the field the text searched, whichever side each was
        // written on.
        const bool equal = n.RightField < 0 ? StartsWithValue(a, b, ci) : StartsWithValue(b, a, ci);
        return n.Op == TOp::Eq ? equal : !equal;
    }
    return Holds(n.Op, CompareValues(a, b, ci));
}

// "F = n" or "n = F" with n a whole number (as the parser converted it for the field).
bool IsEquality(const TFilterExpr::TNode &n, int &field, qint64 &value)
{
    // field and value are written only when the answer is true. The constant must be stored as a
    // qint64, so an equality whose literal became text or a floating-point number does not count.
    if (n.Kind != TFilterExpr::TNode::TKind::Compare || n.Op != TOp::Eq || n.Partial)
        return false;
    const bool left = n.LeftField >= 0 && n.RightField < 0;
    const bool right = n.RightField >= 0 && n.LeftField < 0;
    const qint64 *number = left ? std::get_if<qint64>(&n.RightConst) : right ? std::get_if<qint64>(&n.LeftConst) : nullptr;
    if (!number)
        return false;
    field = left ? n.LeftField : n.RightField;
    value = *number;
    return true;
}

} // namespace

// Defined here, where TNode is a complete type, because destroying the owned tree needs its
// definition.
TFilterExpr::~TFilterExpr() = default;

// The first "F = n" of the filter's outermost AND (the root itself when it is one), or none.
const TFilterExpr::TNode *FindRequiredEquality(const TFilterExpr::TNode &root)
{
    int field = -1;
    qint64 value = 0;
    std::vector<const TFilterExpr::TNode *> terms{&root};
    while (!terms.empty()) {
        const TFilterExpr::TNode *n = terms.back();
        terms.pop_back();
        if (n->Kind == TFilterExpr::TNode::TKind::And) {
            // The right side is pushed first so that the left is popped first, which keeps the
            // order of writing. Conditions below an OR or a NOT are not entered, since a matching
            // row need not satisfy them: "A > 1 AND B = 2" yields the B node, "A = 1 OR B = 2"
            // yields nothing.
            terms.push_back(n->Right.get());
            terms.push_back(n->Left.get());
        } else if (IsEquality(*n, field, value)) {
            return n;
        }
    }
    return nullptr;
}

// Flattens the outermost ANDs into a list of field-against-constant conditions that together equal
// the whole filter. One condition of another form makes the answer false, and the list may then
// hold only the terms before it, so it must not be used. A null field value has none of the three
// orders; Evaluate accepts it for <> only.
bool TFilterExpr::Terms(std::vector<TTerm> &terms) const
{
    terms.clear();
    std::vector<const TNode *> todo{FRoot.get()};
    while (!todo.empty()) {
        const TNode *n = todo.back();
        todo.pop_back();
        if (n->Kind == TNode::TKind::And) {
            todo.push_back(n->Right.get());
            todo.push_back(n->Left.get());
            continue;
        }
        const bool fieldLeft = n->LeftField >= 0 && n->RightField < 0;
        if (n->Kind != TNode::TKind::Compare || n->Partial || (!fieldLeft && !(n->RightField >= 0 && n->LeftField < 0)))
            return false;
        TTerm term;
        term.Field = fieldLeft ? n->LeftField : n->RightField;
        term.Constant = fieldLeft ? n->RightConst : n->LeftConst;
        if (IsNullValue(term.Constant))
            return false;
        SetOrders(term, n->Op);
        // SetOrders describes the constant against the field, while a term describes the field
        // against the constant, so the two outer orders trade places and Equal stays.
        if (!fieldLeft)
            std::swap(term.Less, term.Greater);   // "5 < F": F greater than 5
        terms.push_back(std::move(term));
    }
    return true;
}

bool TFilterExpr::RequiredEquality(int &field, qint64 &value, bool &whole) const
{
    // True when the equality is the entire filter, so that nothing else is left to test once it
    // holds. A parsed filter has a root, so without a required equality this is false.
    whole = FRequired == FRoot.get();
    return FRequired && IsEquality(*FRequired, field, value);
}

std::unique_ptr<TFilterExpr> TFilterExpr::Parse(const QString &text, const TResolver &resolver,
                                                TFilterOptions options)
{
    TParser parser(text, resolver, options);
    std::unique_ptr<TFilterExpr> expr(new TFilterExpr);
    expr->FRoot = parser.ParseAll();
    expr->FOptions = options;
    // Points into the tree that FRoot owns, so it must be found again whenever the root changes.
    expr->FRequired = FindRequiredEquality(*expr->FRoot);
    return expr;
}

// The default answer for a row that cannot compare in place: Eval then reads the value and
// compares it itself.
int TFilterExpr::TRow::Compare(int, const TValue &, bool, bool) { return kUnknown; }

bool TFilterExpr::Evaluate(TRow &row, bool requiredEqualityHolds) const
{
    // The caller may pass true only for a row already known to satisfy the equality, for example
    // one found by that value; the rest of the filter is still tested. Without a required equality
    // the flag changes nothing.
    return Eval(*FRoot, row, (FOptions & foCaseInsensitive) != 0, requiredEqualityHolds ? FRequired : nullptr);
}

} // namespace memtable
