/*
 * Asks QuickBooks about the company file it has open, by two separate paths: Get sends a query
 * through Exchange and keeps the name from the answer, while Config asks a throwaway request
 * processor and keeps nothing.
 */
#include "qbd/uQBCompany.h"

#include "qbd/uQBRequestProcessor.h"
#include "qbd/uQBXmlPrivate.h"

void TiqbCompany::Get()
{
    pugi::xml_document request;
    pugi::xml_node msgs = QBXml::NewRequest(request);
    msgs.append_child("CompanyQueryRq").append_attribute("requestID") = "1";
    const QByteArray answer = Exchange(QBXml::ToBytes(request));

    pugi::xml_document doc;
    pugi::xml_node rs;
    QBXml::TStatus status;
    QString problem;
    if (!QBXml::ParseAnswer(doc, answer, "CompanyQueryRs", rs, status, problem))
        Raise(QBKitError::BadAnswer, problem);
    if (status.IsError())
        Raise(status.Code, status.Message);
    // Reached only after both checks, since Raise throws, so a failed Get leaves the earlier name
    // in place.
    const pugi::xml_node ret = rs.child("CompanyRet");
    FCompanyName = QBXml::ChildText(ret, "CompanyName");
}

QString TiqbCompany::Config(const QString &setting)
{
    if (setting.compare(QLatin1String("QBOpencompanyFile"), Qt::CaseInsensitive) != 0)
        Raise(QBKitError::BadValue,
              QStringLiteral("Unknown configuration setting: %1.").arg(setting));
    return NewQBRequestProcessor()->CurrentCompanyFileName();
}

void TiqbCompany::Reset()
{
    TiqbComponent::Reset();
    FCompanyName.clear();
}
