#pragma once

// The filter texts a dataset understands:
//
//   expr       := term { OR term }
//   term       := factor { AND factor }
//   factor     := NOT factor | "(" expr ")" | comparison
//   comparison := operand op operand | operand IS [NOT] NULL
//   op         := = | <> | != | < | <= | > | >=
//   operand    := field name | [field name] | 'text' | "text" | number | TRUE | FALSE | NULL
//
// Keywords and field names ignore case; a quote inside a quoted text is doubled ('O''Brien').
// "F = NULL" is "F IS NULL". A null field is unequal to every value (so "F <> 'x'" holds for it)
// and neither smaller nor greater than any. Text ending in "*" compared with = or <> matches by
// prefix unless the foNoPartialCompare option is set; foCaseInsensitive compares text ignoring case.
// Values are converted to the type of the field they are compared with when the filter is set, so
// "CLIENT_ID = '5'" and "SENT = False" compare as numbers and booleans.

#include "platform/uMemTableValue.h"

#include <functional>
#include <memory>
#include <vector>

namespace memtable {

class TFilterExpr
{
public:
    // Field lookup for the parser: the field's index and type, or index -1 when there is none.
    struct TFieldRef
    {
        int Index = -1;
        TFieldType Type = ftUnknown;
    };
    using TResolver = std::function<TFieldRef(const QString &name)>;

    // The row a filter is evaluated on: each field's value, and where the row can, a field compared
    // with a constant where the row keeps it, without making the field's value.
    class TRow
    {
    public:
        static constexpr int kNull = 2;      // the field is null
        static constexpr int kUnknown = 3;   // only the field's value tells: Read it
        virtual TValue Read(int fieldIndex) = 0;
        // The field's value against `constant` (not null, of the kind the parser made for the
        // field) as CompareValues orders them: -1, 0 or 1; or kNull or kUnknown. With `equality`
        // any answer other than 0 may stand for unequal.
        virtual int Compare(int fieldIndex, const TValue &constant, bool caseInsensitive, bool equality);

    protected:
        ~TRow() = default;
    };

    // Raises EDatabaseError with the position and reason when the text does not parse or names a
    // field that does not exist.
    static std::unique_ptr<TFilterExpr> Parse(const QString &text, const TResolver &resolver,
                                              TFilterOptions options);
    ~TFilterExpr();

    // A comparison of a field with a constant (not null, not a prefix match): it holds for a row
    // whose value orders against the constant (as CompareValues orders them) as one of Less, Equal
    // or Greater says; a null value meets it only where it is "<>".
    struct TTerm
    {
        int Field = -1;
        TValue Constant;
        bool Less = false, Equal = false, Greater = false;
        bool NullHolds() const { return Less && Greater && !Equal; }
        bool Holds(int order) const { return order < 0 ? Less : (order == 0 ? Equal : Greater); }
    };
    // The filter as comparisons that must all hold (one, or an AND of them) when it is only that;
    // false otherwise. Texts compare ignoring case where CaseInsensitive says.
    bool Terms(std::vector<TTerm> &terms) const;
    bool CaseInsensitive() const { return (FOptions & foCaseInsensitive) != 0; }
    // With requiredEqualityHolds the row is known to meet RequiredEquality's comparison, which is
    // then not tested again.
    bool Evaluate(TRow &row, bool requiredEqualityHolds = false) const;
    // A comparison of a field with a whole number, "F = n", that every row the filter accepts
    // meets: the whole filter (whole true) or a term of its outermost AND. False when there is none.
    bool RequiredEquality(int &field, qint64 &value, bool &whole) const;

    struct TNode;

private:
    TFilterExpr() = default;
    std::unique_ptr<TNode> FRoot;
    const TNode *FRequired = nullptr;   // RequiredEquality's comparison
    TFilterOptions FOptions = 0;
};

} // namespace memtable
