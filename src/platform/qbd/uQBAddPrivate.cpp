/*
 * Builds and sends qbXML add requests. AddElement wraps the fields written by the caller's fill
 * callback, passes the request to exchange and returns the new object's ID, or reports trouble
 * through raise. AddLines is for writing transaction lines into the open add element.
 */
#include "qbd/uQBAddPrivate.h"

#include "qbd/uQBKitTypes.h"

namespace QBXml {

QString AddElement(const char *kind, const char *idTag, const QString &requestId,
                   const std::function<void(TRequestText &add)> &fill,
                   const std::function<QByteArray(const QByteArray &)> &exchange,
                   const std::function<void(int, const QString &)> &raise)
{
    // The kind "Account" gives AccountAddRq, AccountAdd, AccountAddRs and AccountRet.
    const std::string rqName = std::string(kind) + "AddRq";
    const std::string addName = std::string(kind) + "Add";
    const std::string rsName = std::string(kind) + "AddRs";
    const std::string retName = std::string(kind) + "Ret";

    TRequestText request;
    request.Open(rqName.c_str());
    // The request id travels as the request's requestID; QuickBooks keeps the ids of the adds it
    // took and refuses a second add with the same id (511).
    if (!requestId.isEmpty())
        request.Attribute("requestID", requestId);
    request.Open(addName.c_str());
    // Runs while the add element is open, so what it writes lands inside that element.
    fill(request);
    const QByteArray answer = exchange(request.Finish());

    // Must outlive rs, which is just a handle into this document.
    pugi::xml_document doc;
    pugi::xml_node rs;
    TStatus status;
    QString problem;
    if (!ParseAnswer(doc, answer, rsName.c_str(), rs, status, problem)) {
        // An answer that cannot be parsed has no usable status, so it gets the kit's own code. The
        // empty return covers a raise that comes back.
        raise(QBKitError::BadAnswer, problem);
        return {};
    }
    if (status.IsError()) {
        raise(status.Code, status.Message);
        return {};
    }
    return ChildText(rs.child(retName.c_str()), idTag);
}

// The caller supplies the order because qbXML fixes the sequence of child elements. A part missing
// from the order is not written, even if the line has a value for it.
void AddLines(TRequestText &add, const TiqbTxnLines &lines, std::initializer_list<TLinePart> order,
              const std::function<const char *(const TiqbTxnLine &)> &elementName)
{
    for (const TiqbTxnLine &line : lines) {
        if (line.IsEmpty())
            continue;
        add.Open(elementName(line));
        for (const TLinePart part : order) {
            switch (part) {
            case lpAccount:
                if (!line.AccountName.isEmpty())
                    add.Ref("AccountRef", line.AccountName);
                break;
            case lpEntity:
                if (!line.EntityName.isEmpty())
                    add.Ref("EntityRef", line.EntityName);
                break;
            case lpMemo:
                if (!line.Memo.isEmpty())
                    add.Text("Memo", line.Memo);
                break;
            case lpAmount:
                // An amount of blanks counts as absent and produces no element.
                if (!line.Amount.trimmed().isEmpty())
                    add.Text("Amount", AmountForXml(line.Amount));
                break;
            }
        }
        add.Close();
    }
}

} // namespace QBXml
