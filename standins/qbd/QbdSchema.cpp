/*
 * Turns the text tables below into one tree of SchemaNode per request type and looks those trees
 * up by request name. The first lookup loads everything: the shared block fills the enumerations
 * and fragments, then each request table is split into lines, has its fragments spliced in and is
 * nested by indent. The shared block has to come first because request lines refer to its sets and
 * fragments by name. A line that cannot be read ends the process, so a caller never gets a
 * half-read tree. The loaded tables sit in one static object that stays unchanged afterwards;
 * attribute values come from a separate small array that needs no loading.
 */
#include "QbdSchema.h"

#include <QHash>
#include <QList>

#include <cstdio>
#include <cstdlib>

namespace qbd {

namespace {

// ----- the tables -----
//
// One line per element, in schema order, two blanks of indent per level:
//   Name TYPE [opt | rep | optrep] [alt:<group><branch>]... [mix:<group>] [min:N] [max:N] [attr:A]...
// TYPE is agg (its children follow, indented), str, str:<max length>, id, amt, date, datetime,
// bool, int, guid, dec, interval, enum:<set>, or ref / ref:<max length> for an aggregate of an
// optional ListID and an optional FullName. Without opt/optrep an element is required; rep and
// optrep repeat. "@Fragment" puts the fragment's lines in place; "enum Set v1 v2 ..." names the
// values of an enumeration.
//
// Facts from qbxmlops130.xml (Intuit's annotated qbXML 13.0 request sample): order, "opt", "may
// rep", "rep (1 or more)", "BEGIN OR ... END OR", "max length = N for QBD", "min value", the
// enumerations; elements marked "not in QBD" are left out, so QuickBooks Desktop refuses them.

const char *const kShared = R"(
enum AccountType AccountsPayable AccountsReceivable Bank CostOfGoodsSold CreditCard Equity Expense FixedAsset Income LongTermLiability NonPosting OtherAsset OtherCurrentAsset OtherCurrentLiability OtherExpense OtherIncome
enum ActiveStatus ActiveOnly InactiveOnly All
enum MatchCriterion StartsWith Contains EndsWith
enum Operator LessThan LessThanEqual Equal GreaterThan GreaterThanEqual
enum DateMacro All Today ThisWeek ThisWeekToDate ThisMonth ThisMonthToDate ThisCalendarQuarter ThisCalendarQuarterToDate ThisFiscalQuarter ThisFiscalQuarterToDate ThisCalendarYear ThisCalendarYearToDate ThisFiscalYear ThisFiscalYearToDate Yesterday LastWeek LastWeekToDate LastMonth LastMonthToDate LastCalendarQuarter LastCalendarQuarterToDate LastFiscalQuarter LastFiscalQuarterToDate LastCalendarYear LastCalendarYearToDate LastFiscalYear LastFiscalYearToDate NextWeek NextFourWeeks NextMonth NextCalendarQuarter NextCalendarYear NextFiscalQuarter NextFiscalYear
enum BillableStatus Billable NotBillable HasBeenBilled
enum JobStatus Awarded Closed InProgress None NotAwarded Pending
enum PreferredDeliveryMethod None Email Fax
enum Relation Spouse Partner Mother Father Sister Brother Son Daughter Friend Other
enum EmployeeType Officer Owner Regular Statutory
enum PartOrFullTime PartTime FullTime
enum Exempt Exempt NonExempt
enum YesNo Yes No
enum Gender Male Female
enum Ethnicity AmericianIndian Asian Black Hawaiian Hispanic White TwoOrMoreRaces
enum MilitaryStatus Active Reserve
enum PayPeriod Daily Weekly Biweekly Semimonthly Monthly Quarterly Yearly
enum UseTimeData NotSet UseTimeData DoNotUseTimeData
enum AccrualPeriod BeginningOfYear EveryHourOnPaycheck EveryPaycheck

fragment Address
  Addr1 str:41 opt
  Addr2 str:41 opt
  Addr3 str:41 opt
  Addr4 str:41 opt
  Addr5 str:41 opt
  City str:31 opt
  State str:21 opt
  PostalCode str:13 opt
  Country str:31 opt
  Note str:41 opt
fragment ContactRef
  ContactName str:40
  ContactValue str:255
fragment Contact
  Salutation str:15 opt
  FirstName str:25
  MiddleName str:5 opt
  LastName str:25 opt
  JobTitle str:41 opt
  AdditionalContactRef agg optrep
    @ContactRef
fragment ListFilter
  ListID id rep alt:A1
  FullName str rep alt:A2
  ListIDWithChildren id alt:A3
  FullNameWithChildren str alt:A4
fragment CurrencyFilter
  ListID id rep alt:A1
  FullName str:64 rep alt:A2
fragment NameFilters
  NameFilter agg alt:a3 alt:b1
    MatchCriterion enum:MatchCriterion
    Name str
  NameRangeFilter agg alt:a3 alt:b2
    FromName str opt
    ToName str opt
fragment ListQueryHead
  ListID id rep alt:a1
  FullName str rep alt:a2
  MaxReturned int opt min:1 alt:a3
  ActiveStatus enum:ActiveStatus opt alt:a3
  FromModifiedDate datetime opt alt:a3
  ToModifiedDate datetime opt alt:a3
fragment EntityQueryFilters
  TotalBalanceFilter agg opt alt:a3
    Operator enum:Operator
    Amount amt
  CurrencyFilter agg opt alt:a3
    @CurrencyFilter
  ClassFilter agg opt alt:a3
    @ListFilter
fragment QueryTail
  IncludeRetElement str:50 optrep
  OwnerID guid optrep
fragment DateFilters
  ModifiedDateRangeFilter agg alt:a4 alt:b1
    FromModifiedDate datetime opt
    ToModifiedDate datetime opt
  TxnDateRangeFilter agg alt:a4 alt:b2
    FromTxnDate date opt alt:c1
    ToTxnDate date opt alt:c1
    DateMacro enum:DateMacro alt:c2
  EntityFilter agg opt alt:a4
    @ListFilter
  AccountFilter agg opt alt:a4
    @ListFilter
fragment TxnQueryHead
  TxnID id rep alt:a1
  RefNumber str rep alt:a2
  RefNumberCaseSensitive str rep alt:a3
  MaxReturned int opt min:1 alt:a4
  @DateFilters
  RefNumberFilter agg alt:a4 alt:d1
    MatchCriterion enum:MatchCriterion
    RefNumber str
  RefNumberRangeFilter agg alt:a4 alt:d2
    FromRefNumber str opt
    ToRefNumber str opt
  CurrencyFilter agg opt alt:a4
    @CurrencyFilter
fragment DataExt
  DataExt agg optrep
    OwnerID guid
    DataExtName str:31
    DataExtValue str
fragment ExpenseAndItemLines
  ExpenseLineAdd agg optrep attr:defMacro
    AccountRef ref:159 opt
    Amount amt opt
    Memo str:4095 opt
    CustomerRef ref:209 opt
    ClassRef ref:159 opt
    BillableStatus enum:BillableStatus opt
    SalesRepRef ref:5 opt
    @DataExt
  ItemLineAdd agg optrep mix:x
    ItemRef ref opt
    InventorySiteRef ref:31 opt
    InventorySiteLocationRef ref:31 opt
    SerialNumber str:4095 opt alt:a1
    LotNumber str:40 opt alt:a2
    Desc str:4095 opt
    Quantity dec opt
    UnitOfMeasure str:31 opt
    Cost dec opt
    Amount amt opt
    CustomerRef ref:209 opt
    ClassRef ref:159 opt
    BillableStatus enum:BillableStatus opt
    OverrideItemAccountRef ref:159 opt
    SalesRepRef ref:5 opt
    @DataExt
  ItemGroupLineAdd agg optrep mix:x
    ItemGroupRef ref:31
    Quantity dec opt
    UnitOfMeasure str:31 opt
    InventorySiteRef ref:31 opt
    InventorySiteLocationRef ref:31 opt
    @DataExt
fragment NameParts
  CompanyName str:41 opt
  Salutation str:15 opt
  FirstName str:25 opt
  MiddleName str:5 opt
  LastName str:25 opt
  JobTitle str:41 opt
fragment Phones
  Phone str:21 opt
  AltPhone str:21 opt
  Fax str:21 opt
  Email str:1023 opt
  Cc str:1023 opt
  Contact str:41 opt
  AltContact str:41 opt
  AdditionalContactRef agg optrep
    @ContactRef
  Contacts agg optrep
    @Contact
fragment CardTxn
  AccountRef ref:159
  PayeeEntityRef ref:209 opt
  TxnDate date opt
  RefNumber str:11 opt
  Memo str:4095 opt
  ExchangeRate dec opt
  ExternalGUID guid opt
  @ExpenseAndItemLines
fragment JournalLine
  TxnLineID id opt
  AccountRef ref:159 opt
  Amount amt opt
  Memo str:4095 opt
  EntityRef ref:209 opt
  ClassRef ref:159 opt
  BillableStatus enum:BillableStatus opt
fragment AccruedHours
  HoursAvailable interval opt
  AccrualPeriod enum:AccrualPeriod opt
  HoursAccrued interval opt
  MaximumHours interval opt
  IsResettingHoursEachNewYear bool opt
  HoursUsed interval opt
  AccrualStartDate date opt
)";

// One table per request type.
const char *const kRequests[] = {
R"(
request CompanyQueryRq requestID
  @QueryTail
)",
R"(
request AccountAddRq requestID
  AccountAdd agg
    Name str:31
    IsActive bool opt
    ParentRef ref opt
    AccountType enum:AccountType
    AccountNumber str:7 opt
    BankNumber str:25 opt
    Desc str:200 opt
    OpenBalance amt opt
    OpenBalanceDate date opt
    TaxLineID int opt
    CurrencyRef ref:64 opt
  IncludeRetElement str:50 optrep
)",
R"(
request AccountQueryRq requestID metaData
  @ListQueryHead
  @NameFilters
  AccountType enum:AccountType optrep alt:a3
  CurrencyFilter agg opt alt:a3
    @CurrencyFilter
  @QueryTail
)",
R"(
request CustomerAddRq requestID
  CustomerAdd agg
    Name str:41
    IsActive bool opt
    ClassRef ref:159 opt
    ParentRef ref opt
    @NameParts
    BillAddress agg opt
      @Address
    ShipAddress agg opt
      @Address
    ShipToAddress agg optrep
      Name str:41
      @Address
      DefaultShipTo bool opt
    @Phones
    CustomerTypeRef ref:159 opt
    TermsRef ref:31 opt
    SalesRepRef ref:5 opt
    OpenBalance amt opt
    OpenBalanceDate date opt
    SalesTaxCodeRef ref:3 opt
    ItemSalesTaxRef ref:31 opt
    ResaleNumber str:15 opt
    AccountNumber str:99 opt
    CreditLimit amt opt
    PreferredPaymentMethodRef ref:31 opt
    CreditCardInfo agg opt
      CreditCardNumber str:25 opt
      ExpirationMonth int opt min:1 max:12
      ExpirationYear int opt
      NameOnCard str:41 opt
      CreditCardAddress str:41 opt
      CreditCardPostalCode str:41 opt
    JobStatus enum:JobStatus opt
    JobStartDate date opt
    JobProjectedEndDate date opt
    JobEndDate date opt
    JobDesc str:99 opt
    JobTypeRef ref:159 opt
    Notes str:4095 opt
    AdditionalNotes agg optrep
      Note str:4095
    PreferredDeliveryMethod enum:PreferredDeliveryMethod opt
    PriceLevelRef ref:31 opt
    ExternalGUID guid opt
    CurrencyRef ref:64 opt
  IncludeRetElement str:50 optrep
)",
R"(
request CustomerQueryRq requestID metaData iterator iteratorID
  @ListQueryHead
  @NameFilters
  @EntityQueryFilters
  @QueryTail
)",
R"(
request VendorAddRq requestID
  VendorAdd agg
    Name str:41
    IsActive bool opt
    ClassRef ref:159 opt
    @NameParts
    VendorAddress agg opt
      @Address
    ShipAddress agg opt
      @Address
    @Phones
    NameOnCheck str:41 opt
    AccountNumber str:99 opt
    Notes str:4095 opt
    AdditionalNotes agg optrep
      Note str:4095
    VendorTypeRef ref:159 opt
    TermsRef ref:31 opt
    CreditLimit amt opt
    VendorTaxIdent str:15 opt
    IsVendorEligibleFor1099 bool opt
    OpenBalance amt opt
    OpenBalanceDate date opt
    BillingRateRef ref:31 opt
    ExternalGUID guid opt
    PrefillAccountRef ref:159 optrep
    CurrencyRef ref:64 opt
  IncludeRetElement str:50 optrep
)",
R"(
request VendorQueryRq requestID metaData iterator iteratorID
  @ListQueryHead
  @NameFilters
  @EntityQueryFilters
  @QueryTail
)",
R"(
request EmployeeAddRq requestID
  EmployeeAdd agg
    IsActive bool opt
    Salutation str:15 opt
    FirstName str:25 opt
    MiddleName str:5 opt
    LastName str:25 opt
    JobTitle str:41 opt
    SupervisorRef ref:209 opt
    Department str:31 opt
    Description str:64 opt
    TargetBonus amt opt
    EmployeeAddress agg opt
      Addr1 str:41 opt
      Addr2 str:41 opt
      City str:31 opt
      State str:21 opt
      PostalCode str:13 opt
    PrintAs str:41 opt
    Phone str:21 opt
    Mobile str:21 opt
    Pager str:21 opt
    PagerPIN str:10 opt
    AltPhone str:21 opt
    Fax str:21 opt
    SSN str:15 opt
    Email str:1023 opt
    AdditionalContactRef agg optrep
      @ContactRef
    EmergencyContacts agg opt
      PrimaryContact agg opt
        @ContactRef
        Relation enum:Relation opt
      SecondaryContact agg opt
        @ContactRef
        Relation enum:Relation opt
    EmployeeType enum:EmployeeType opt
    PartOrFullTime enum:PartOrFullTime opt
    Exempt enum:Exempt opt
    KeyEmployee enum:YesNo opt
    Gender enum:Gender opt
    HiredDate date opt
    OriginalHireDate date opt
    AdjustedServiceDate date opt
    ReleasedDate date opt
    BirthDate date opt
    USCitizen enum:YesNo opt
    Ethnicity enum:Ethnicity opt
    Disabled enum:YesNo opt
    DisabilityDesc str:25 opt
    OnFile enum:YesNo opt
    WorkAuthExpireDate date opt
    USVeteran enum:YesNo opt
    MilitaryStatus enum:MilitaryStatus opt
    AccountNumber str:99 opt
    Notes str:4095 opt
    AdditionalNotes agg optrep
      Note str:4095
    BillingRateRef ref:31 opt
    EmployeePayrollInfo agg opt
      PayPeriod enum:PayPeriod opt
      ClassRef ref:159 opt
      ClearEarnings bool alt:a1
      Earnings agg rep alt:a2
        PayrollItemWageRef ref:31
        Rate dec alt:b1
        RatePercent dec alt:b2
      UseTimeDataToCreatePaychecks enum:UseTimeData opt
      SickHours agg opt
        @AccruedHours
      VacationHours agg opt
        @AccruedHours
    ExternalGUID guid opt
  IncludeRetElement str:50 optrep
)",
R"(
request EmployeeQueryRq requestID metaData
  @ListQueryHead
  @NameFilters
  @QueryTail
)",
R"(
request OtherNameQueryRq requestID metaData
  @ListQueryHead
  @NameFilters
  @QueryTail
)",
R"(
request DepositAddRq requestID
  DepositAdd agg attr:defMacro
    TxnDate date opt
    DepositToAccountRef ref:159
    Memo str:4095 opt
    CashBackInfoAdd agg opt attr:defMacro
      AccountRef ref:159
      Memo str:4095 opt
      Amount amt opt
    CurrencyRef ref:64 opt
    ExchangeRate dec opt
    ExternalGUID guid opt
    DepositLineAdd agg optrep attr:defMacro
      PaymentTxnID id alt:A1
      PaymentTxnLineID id opt alt:A1
      OverrideMemo str:4095 opt alt:A1
      OverrideCheckNumber str:11 opt alt:A1
      OverrideClassRef ref:159 opt alt:A1
      EntityRef ref:209 opt alt:A2
      AccountRef ref:159 alt:A2
      Memo str:4095 opt alt:A2
      CheckNumber str:11 opt alt:A2
      PaymentMethodRef ref:31 opt alt:A2
      ClassRef ref:159 opt alt:A2
      Amount amt opt alt:A2
  IncludeRetElement str:50 optrep
)",
R"(
request DepositQueryRq requestID metaData iterator iteratorID
  TxnID id rep alt:a1
  MaxReturned int opt min:1 alt:a4
  @DateFilters
  CurrencyFilter agg opt alt:a4
    @CurrencyFilter
  IncludeLineItems bool opt
  @QueryTail
)",
R"(
request CheckAddRq requestID
  CheckAdd agg attr:defMacro
    AccountRef ref:159
    PayeeEntityRef ref:209 opt
    RefNumber str:11 opt
    TxnDate date opt
    Memo str:4095 opt
    Address agg opt
      @Address
    IsToBePrinted bool opt
    ExchangeRate dec opt
    ExternalGUID guid opt
    ApplyCheckToTxnAdd agg optrep
      TxnID id
      Amount amt opt
    @ExpenseAndItemLines
  IncludeRetElement str:50 optrep
)",
R"(
request CheckQueryRq requestID metaData iterator iteratorID
  @TxnQueryHead
  IncludeLineItems bool opt
  IncludeLinkedTxns bool opt
  @QueryTail
)",
R"(
request CreditCardChargeAddRq requestID
  CreditCardChargeAdd agg attr:defMacro
    @CardTxn
  IncludeRetElement str:50 optrep
)",
R"(
request CreditCardChargeQueryRq requestID metaData iterator iteratorID
  @TxnQueryHead
  IncludeLineItems bool opt
  @QueryTail
)",
R"(
request CreditCardCreditAddRq requestID
  CreditCardCreditAdd agg attr:defMacro
    @CardTxn
  IncludeRetElement str:50 optrep
)",
R"(
request CreditCardCreditQueryRq requestID metaData iterator iteratorID
  @TxnQueryHead
  IncludeLineItems bool opt
  @QueryTail
)",
R"(
request JournalEntryAddRq requestID
  JournalEntryAdd agg attr:defMacro
    TxnDate date opt
    RefNumber str:11 opt
    IsAdjustment bool opt
    IsHomeCurrencyAdjustment bool alt:a1
    IsAmountsEnteredInHomeCurrency bool opt alt:a2
    CurrencyRef ref:64 opt alt:a2
    ExchangeRate dec opt alt:a2
    ExternalGUID guid opt
    JournalDebitLine agg optrep mix:X attr:defMacro
      @JournalLine
    JournalCreditLine agg optrep mix:X attr:defMacro
      @JournalLine
  IncludeRetElement str:50 optrep
)",
R"(
request JournalEntryQueryRq requestID metaData iterator iteratorID
  @TxnQueryHead
  IncludeLineItems bool opt
  @QueryTail
)",
};

// Attributes and the values of the enumerated ones.
struct AttributeValueSet
{
    // Compared byte for byte, so the spelling and case must match the attribute in the message.
    const char *name;
    const char *values;   // blank-separated; empty: any text
};

// Searched from the top, first match wins. The attribute words in the request tables and the attr:
// flags are not checked against this list, so a new attribute has to be entered here as well if
// its values are to be restricted. onError and responseData stand on no request line above; they
// are listed here for their values alone.
constexpr AttributeValueSet kAttributes[] = {
    {"onError", "continueOnError rollbackOnError stopOnError"},
    {"responseData", "includeAll includeNone"},
    {"metaData", "NoMetaData MetaDataOnly MetaDataAndResponseData"},
    {"iterator", "Start Continue Stop"},
    {"requestID", ""},
    {"iteratorID", ""},
    {"oldMessageSetID", ""},
    {"newMessageSetID", ""},
    {"defMacro", ""},
};

// ----- reading the tables -----

struct Line
{
    // Counted in levels, not blanks: six blanks give 3. The number is relative and shifts as a
    // line moves from table to fragment to request body.
    int depth = 0;
    // For an element: name, type, then flags. For a request line: the word request, its name, then
    // its attributes. splitLines makes no Line without words, which is why first() is used freely
    // on this list.
    QList<QByteArray> words;
};

// Holds both the raw material and the result. The enumerations and fragments are consulted while
// the requests are being built; RequestSchema reads the requests alone.
struct Tables
{
    // Set name to its values in table order, without the leading "enum" and the set name.
    QHash<QByteArray, QStringList> enums;
    // Lines as written, with the fragment's own top level at depth 0. Nested @ lines stay
    // unresolved here, so a fragment may use one that is defined further down.
    QHash<QByteArray, QList<Line>> fragments;
    // Finished trees by request name. RequestSchema hands out pointers into this hash, so nothing
    // may be inserted or removed once load has returned.
    QHash<QByteArray, SchemaNode> requests;
};

// Reports a mistake in the built-in tables and ends the process. The tables are constants, so such
// a mistake comes from an edit to them and would recur on every run. Because it does not return,
// callers go on after their check without an else branch; nodeOf, for one, dereferences kind
// straight after it.
[[noreturn]] void badTable(const QByteArray &what)
{
    std::fprintf(stderr, "tavrel-qbd: a schema table does not read: %s\n", what.constData());
    std::abort();
}

// Cuts a table into lines with their depth. Only blanks count as indent, two per level, so "
// Addr1 str:41 opt" becomes depth 1 with the words Addr1, str:41 and opt.
QList<Line> splitLines(const char *text)
{
    QList<Line> lines;
    for (const QByteArray &raw : QByteArray(text).split('\n')) {
        // The raw strings begin and end with a line break and have blank lines between fragments.
        // Left in, such a line would carry one empty word at depth 0 and load would reject it.
        if (raw.trimmed().isEmpty())
            continue;
        int indent = 0;
        while (indent < raw.size() && raw.at(indent) == ' ')
            ++indent;
        // Without this check the division below would round three blanks down to level 1 and
        // quietly hang the element under the wrong parent.
        if (indent % 2 != 0)
            badTable("odd indent: " + raw);
        // simplified() trims the line and joins runs of blanks, so extra spacing between words
        // does not produce empty words that would be taken for a type or flag.
        lines.append(Line{indent / 2, raw.simplified().split(' ')});
    }
    return lines;
}

// Lines at depth base+1 and below, spliced fragments expanded, re-based to depth 0 for the children.
QList<Line> expand(const QList<Line> &lines, const Tables &t)
{
    // Works recursively: a fragment's own @ lines are resolved first and the finished lines are
    // then shifted to the place of use. In CustomerAddRq, @Phones stands at depth 1 of the body;
    // its Contacts child Salutation has depth 1 within the fragment and so ends at 2, and the
    // ContactName below AdditionalContactRef ends at 3. A fragment must not include itself,
    // directly or through others, since the recursion has no other end.
    QList<Line> out;
    for (const Line &l : lines) {
        // Only the first word decides. Further words on an @ line are dropped, so flags belong on
        // the lines inside the fragment.
        if (!l.words.first().startsWith('@')) {
            out.append(l);
            continue;
        }
        const QByteArray name = l.words.first().mid(1);
        // Checked explicitly because value() would return an empty list for an unknown name, and
        // the elements would simply be absent from the request.
        if (!t.fragments.contains(name))
            badTable("unknown fragment " + name);
        // f is a copy on purpose: its depth is changed here, while the stored fragment must keep
        // its own depths for the next place that uses it.
        for (Line f : expand(t.fragments.value(name), t)) {
            f.depth += l.depth;
            out.append(f);
        }
    }
    return out;
}

// Maps the type word before the colon to its kind. agg and ref both give Aggregate, so callers
// that need to tell them apart must look at the word itself, as nodeOf and buildChildren do.
std::optional<ValueKind> kindOf(const QByteArray &type)
{
    struct Named
    {
        const char *name;
        ValueKind kind;
    };
    static const Named kinds[] = {
        {"agg", ValueKind::Aggregate}, {"ref", ValueKind::Aggregate}, {"str", ValueKind::Text},
        {"id", ValueKind::Id},         {"amt", ValueKind::Amount},    {"date", ValueKind::Date},
        {"datetime", ValueKind::DateTime}, {"bool", ValueKind::Bool}, {"int", ValueKind::Int},
        {"guid", ValueKind::Guid},     {"dec", ValueKind::Decimal},   {"interval", ValueKind::Interval},
        {"enum", ValueKind::Enum},
    };
    for (const Named &k : kinds)
        if (type == k.name)
            return k.kind;
    // Also reached for an element line without a type, whose type word is empty; nodeOf turns it
    // into a table error.
    return std::nullopt;
}

// Applies one flag word to the node, splitting it at the first colon. Flags add up and do not
// reset each other, so their order on the line matters only where one such as min or max is given
// twice, when the later value stays.
void setFlag(SchemaNode &node, const QByteArray &flag)
{
    const int colon = flag.indexOf(':');
    const QByteArray key = colon < 0 ? flag : flag.left(colon);
    const QByteArray value = colon < 0 ? QByteArray() : flag.mid(colon + 1);
    // Stays true for flags without a number; the number conversions below overwrite it, so min:x
    // is refused just like an unknown flag.
    bool ok = true;
    if (key == "opt") {
        node.optional = true;
    } else if (key == "rep") {
        node.repeat = true;
    } else if (key == "optrep") {
        node.optional = node.repeat = true;
    } else if (key == "alt" && value.size() >= 2) {
        // One letter for the group, the rest for the branch: alt:a3 alt:b1 on NameFilter adds {a,
        // 3} and then {b, 1}. An element may therefore belong to nested choices. Letters are
        // case-sensitive, so A1 and a1 are in different groups. A value shorter than two
        // characters falls through to the error at the end.
        node.alts.push_back(SchemaAlt{value.at(0), value.mid(1).toInt(&ok)});
    } else if (key == "mix" && value.size() == 1) {
        // Exactly one character, because it serves as the key for shared slots in buildChildren,
        // where 0 means no mix group.
        node.mix = value.at(0);
    } else if (key == "min") {
        node.minValue = value.toLongLong(&ok);
    } else if (key == "max") {
        node.maxValue = value.toLongLong(&ok);
    } else if (key == "attr") {
        // Appended, so an element can carry several attr: flags.
        node.attributes.append(value);
    } else {
        ok = false;
    }
    if (!ok)
        badTable("flag " + flag + " of " + node.name);
}

// Builds the node for a single line, flags included. The children of an agg are added later by
// buildChildren; those of a ref are made here, as they have no lines of their own.
SchemaNode nodeOf(const Line &line, const Tables &t)
{
    SchemaNode node;
    // Set before anything can fail, since the error messages here and in setFlag quote the name.
    // value() gives an empty word instead of failing when a line is too short.
    node.name = line.words.value(0);
    const QByteArray type = line.words.value(1);
    const int colon = type.indexOf(':');
    const QByteArray base = colon < 0 ? type : type.left(colon);
    const QByteArray arg = colon < 0 ? QByteArray() : type.mid(colon + 1);
    const std::optional<ValueKind> kind = kindOf(base);
    if (!kind)
        badTable("type " + type + " of " + node.name);
    node.kind = *kind;
    if (node.kind == ValueKind::Enum) {
        // An unknown set would otherwise leave the element with an empty list of values and no
        // hint of the misspelling.
        if (!t.enums.contains(arg))
            badTable("enumeration " + arg);
        node.enumValues = t.enums.value(arg);
    } else if (!arg.isEmpty()) {
        // The number after the colon is a length: str:41 gives maxLength 41. For a ref it is only
        // parked here until the block below moves it.
        bool ok = false;
        node.maxLength = arg.toInt(&ok);
        if (!ok)
            badTable("length " + type + " of " + node.name);
    }
    // ref:159 becomes an aggregate with an optional ListID and an optional FullName of at most 159
    // characters. Both being optional, the tree itself does not demand that either is present.
    if (base == "ref") {
        SchemaNode id;
        id.name = "ListID";
        id.kind = ValueKind::Id;
        id.optional = true;
        SchemaNode fullName;
        fullName.name = "FullName";
        fullName.kind = ValueKind::Text;
        fullName.maxLength = node.maxLength;
        fullName.optional = true;
        // These two children do not pass through the slot numbering in buildChildren, so the place
        // of FullName after ListID has to be set by hand.
        fullName.slot = 1;
        // The limit belongs to the FullName text, so it is taken off the aggregate once it has
        // been copied.
        node.maxLength = 0;
        node.children = {id, fullName};
    }
    // Flags begin at the third word and apply to the element itself, not to the children made for
    // a ref: PrefillAccountRef ref:159 optrep repeats the whole aggregate, not its FullName.
    for (int i = 2; i < line.words.size(); ++i)
        setFlag(node, line.words.at(i));
    return node;
}

// Builds the children of a parent from lines at depth `depth` (and their deeper lines).
std::vector<SchemaNode> buildChildren(const QList<Line> &lines, int &pos, int depth, const Tables &t)
{
    // pos is shared by the whole recursion: each call consumes its own lines and those below them,
    // and leaves pos on the first shallower line, where the caller carries on.
    std::vector<SchemaNode> children;
    while (pos < lines.size() && lines.at(pos).depth >= depth) {
        const Line &line = lines.at(pos);
        // A deeper line is expected only right after an agg, whose recursive call consumes it.
        // Meeting one here means that it skips a level or stands under an element that takes no
        // child lines, such as a str or ref.
        if (line.depth > depth)
            badTable("indent under " + line.words.first());
        SchemaNode node = nodeOf(line, t);
        ++pos;
        // Tests the word, not the kind: a ref is an Aggregate too, but already has its children
        // from nodeOf, and assigning here would replace them.
        if (line.words.value(1) == "agg")
            node.children = buildChildren(lines, pos, depth + 1, t);
        children.push_back(std::move(node));
    }
    // Order slots: the members of a mix group share the place of the first one.
    QHash<char, int> mixSlot;
    // Needs the complete list, as a slot is the index among all siblings. In CheckAdd, ItemLineAdd
    // is child 11 and keeps slot 11; ItemGroupLineAdd is child 12 but shares mix group x and also
    // gets 11, so the two may alternate. Slots after a group leave a gap but still never decrease
    // for adjacent groups like these.
    for (int i = 0; i < int(children.size()); ++i) {
        SchemaNode &c = children[size_t(i)];
        c.slot = i;
        if (c.mix == 0)
            continue;
        // The first member finds no entry and falls back to its own index; later ones find that
        // index. The map is local, so the same letter under another parent is a separate group.
        c.slot = mixSlot.value(c.mix, i);
        mixSlot.insert(c.mix, c.slot);
    }
    return children;
}

// Reads the shared block in one pass, then builds the requests. A name defined twice raises no
// error: the later insert replaces the earlier entry.
Tables load()
{
    Tables t;
    const QList<Line> shared = splitLines(kShared);
    QByteArray fragment;
    for (const Line &l : shared) {
        if (l.depth == 0 && l.words.first() == "enum") {
            QStringList values;
            for (int i = 2; i < l.words.size(); ++i)
                values.append(QString::fromLatin1(l.words.at(i)));
            t.enums.insert(l.words.value(1), values);
            // Closes the open fragment, so that an indented line after an enum is reported as
            // stray and not added to the fragment before it.
            fragment.clear();
        } else if (l.depth == 0 && l.words.first() == "fragment") {
            fragment = l.words.value(1);
            t.fragments.insert(fragment, {});
        } else if (!fragment.isEmpty() && l.depth > 0) {
            // One level comes off because the fragment's lines are indented below its heading;
            // they are then relative to the @ line that uses them.
            t.fragments[fragment].append(Line{l.depth - 1, l.words});
        } else {
            badTable("stray line " + l.words.join(' '));
        }
    }
    for (const char *table : kRequests) {
        QList<Line> lines = splitLines(table);
        if (lines.isEmpty() || lines.first().depth != 0 || lines.first().words.first() != "request")
            badTable(QByteArray("a request table does not start with its request: ") + table);
        SchemaNode request;
        request.name = lines.first().words.value(1);
        // Request attributes are bare words after the name, unlike those of elements, which need
        // attr:.
        request.attributes = lines.first().words.mid(2);
        lines.removeFirst();
        // With the request line gone, its direct children move from depth 1 to 0. A line that was
        // wrongly left unindented becomes -1, which the check after buildChildren relies on.
        for (Line &l : lines)
            --l.depth;
        const QList<Line> body = expand(lines, t);
        int pos = 0;
        request.children = buildChildren(body, pos, 0, t);
        // buildChildren stops at a depth below 0, so a second unindented line in a table leaves
        // pos short of the end and is caught here instead of cutting the request off.
        if (pos != body.size())
            badTable("trailing lines in " + request.name);
        t.requests.insert(request.name, request);
    }
    return t;
}

// The first call runs load; C++ guarantees that a local static is initialized once even if several
// threads arrive together. The later ones get the same constant object and need no lock.
const Tables &tables()
{
    static const Tables t = load();
    return t;
}

} // namespace

// Returns null for a name that has no table, so callers must test the result. The match is exact,
// case included. The node belongs to the static tables: it stays valid until the program ends and
// must not be deleted.
const SchemaNode *RequestSchema(const QByteArray &requestName)
{
    const auto it = tables().requests.constFind(requestName);
    return it == tables().requests.constEnd() ? nullptr : &it.value();
}

// An empty list has two meanings: the attribute takes free text, or it is not in kAttributes at
// all. A caller that must refuse unknown attributes needs the attribute lists of the schema nodes
// for that. SkipEmptyParts matters, since splitting a blank entry would otherwise give a list with
// one empty value in place of an empty list.
QStringList AttributeValues(const QByteArray &attribute)
{
    for (const AttributeValueSet &a : kAttributes)
        if (attribute == a.name)
            return QString::fromLatin1(a.values).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {};
}

} // namespace qbd
