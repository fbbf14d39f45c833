#include "qbd/uQBAddPrivate.h"

#include "qbd/uQBKitTypes.h"

namespace QBXml {

QString AddElement(const char *kind, const char *idTag, const QString &requestId,
                   const std::function<void(pugi::xml_node add)> &fill,
                   const std::function<QByteArray(const QByteArray &)> &exchange,
                   const std::function<void(int, const QString &)> &raise)
{
    const std::string rqName = std::string(kind) + "AddRq";
    const std::string addName = std::string(kind) + "Add";
    const std::string rsName = std::string(kind) + "AddRs";
    const std::string retName = std::string(kind) + "Ret";

    pugi::xml_document request;
    pugi::xml_node rq = NewRequest(request).append_child(rqName.c_str());
    // The request id travels as the request's requestID; QuickBooks keeps the ids of the adds it
    // took and refuses a second add with the same id (511).
    if (!requestId.isEmpty())
        rq.append_attribute("requestID") = requestId.toUtf8().constData();
    fill(rq.append_child(addName.c_str()));
    const QByteArray answer = exchange(ToBytes(request));

    pugi::xml_document doc;
    pugi::xml_node rs;
    TStatus status;
    QString problem;
    if (!ParseAnswer(doc, answer, rsName.c_str(), rs, status, problem)) {
        raise(QBKitError::BadAnswer, problem);
        return {};
    }
    if (status.IsError()) {
        raise(status.Code, status.Message);
        return {};
    }
    return ChildText(rs.child(retName.c_str()), idTag);
}

void AddLines(pugi::xml_node add, const TiqbTxnLines &lines, std::initializer_list<TLinePart> order,
              const std::function<const char *(const TiqbTxnLine &)> &elementName)
{
    for (const TiqbTxnLine &line : lines) {
        if (line.IsEmpty())
            continue;
        pugi::xml_node l = add.append_child(elementName(line));
        for (const TLinePart part : order) {
            switch (part) {
            case lpAccount:
                if (!line.AccountName.isEmpty())
                    AddRef(l, "AccountRef", line.AccountName);
                break;
            case lpEntity:
                if (!line.EntityName.isEmpty())
                    AddRef(l, "EntityRef", line.EntityName);
                break;
            case lpMemo:
                if (!line.Memo.isEmpty())
                    AddText(l, "Memo", line.Memo);
                break;
            case lpAmount:
                if (!line.Amount.trimmed().isEmpty())
                    AddText(l, "Amount", AmountForXml(line.Amount));
                break;
            }
        }
    }
}

} // namespace QBXml
