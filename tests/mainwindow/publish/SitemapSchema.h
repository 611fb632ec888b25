#pragma once
// Checking a written sitemap the way a search engine would: an XML Schema of the protocol's
// 0.84 version (written here from the protocol's element definitions) and xmllint to validate
// a file against it.
#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <regex>
#include <string>

#include "support/Children.h"
#include "support/TestEnv.h"

namespace publishtest {

inline const char* const kSitemap084Schema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema"
            targetNamespace="http://www.google.com/schemas/sitemap/0.84"
            xmlns="http://www.google.com/schemas/sitemap/0.84"
            elementFormDefault="qualified">
  <xsd:element name="urlset">
    <xsd:complexType>
      <xsd:sequence>
        <xsd:element ref="url" minOccurs="0" maxOccurs="unbounded"/>
      </xsd:sequence>
    </xsd:complexType>
  </xsd:element>
  <xsd:element name="url">
    <xsd:complexType>
      <xsd:sequence>
        <xsd:element ref="loc"/>
        <xsd:element ref="lastmod" minOccurs="0"/>
        <xsd:element ref="changefreq" minOccurs="0"/>
        <xsd:element ref="priority" minOccurs="0"/>
      </xsd:sequence>
    </xsd:complexType>
  </xsd:element>
  <xsd:element name="loc">
    <xsd:simpleType>
      <xsd:restriction base="xsd:anyURI">
        <xsd:minLength value="12"/>
        <xsd:maxLength value="2048"/>
      </xsd:restriction>
    </xsd:simpleType>
  </xsd:element>
  <xsd:element name="lastmod">
    <xsd:simpleType>
      <xsd:union memberTypes="xsd:date xsd:dateTime"/>
    </xsd:simpleType>
  </xsd:element>
  <xsd:element name="changefreq">
    <xsd:simpleType>
      <xsd:restriction base="xsd:string">
        <xsd:enumeration value="always"/>
        <xsd:enumeration value="hourly"/>
        <xsd:enumeration value="daily"/>
        <xsd:enumeration value="weekly"/>
        <xsd:enumeration value="monthly"/>
        <xsd:enumeration value="yearly"/>
        <xsd:enumeration value="never"/>
      </xsd:restriction>
    </xsd:simpleType>
  </xsd:element>
  <xsd:element name="priority">
    <xsd:simpleType>
      <xsd:restriction base="xsd:decimal">
        <xsd:minInclusive value="0.0"/>
        <xsd:maxInclusive value="1.0"/>
      </xsd:restriction>
    </xsd:simpleType>
  </xsd:element>
</xsd:schema>
)";

struct Validation {
    bool valid = false;
    std::string output;   // what xmllint said
};

// Whether `text` is a URI by the grammar of RFC 3986 (section 3, with the IP literal of a host
// taken loosely as hex digits, colons and dots in brackets). Written from the grammar, not from
// the writer, so that it can disagree with it.
inline bool IsURI(const std::string& text) {
    static const std::string pct = "%[0-9A-Fa-f]{2}";
    static const std::string unreservedOrSub = "A-Za-z0-9\\-._~!$&'()*+,;=";
    static const std::string pchar = "(?:[" + unreservedOrSub + ":@]|" + pct + ")";
    static const std::string userinfo = "(?:(?:[" + unreservedOrSub + ":]|" + pct + ")*@)?";
    static const std::string host = "(?:\\[[0-9A-Fa-f:.]+\\]|(?:[" + unreservedOrSub + "]|" + pct + ")*)";
    static const std::string authority = userinfo + host + "(?::[0-9]*)?";
    static const std::string hierPart = "(?://" + authority + "(?:/" + pchar + "*)*" +   // "//" authority path-abempty
                                        "|/(?:" + pchar + "+(?:/" + pchar + "*)*)?" +      // path-absolute
                                        "|" + pchar + "+(?:/" + pchar + "*)*" +            // path-rootless
                                        "|)";                                                // path-empty
    static const std::string queryOrFragment = "(?:" + pchar + "|[/?])*";
    static const std::regex uri("[A-Za-z][A-Za-z0-9+\\-.]*:" + hierPart + "(?:\\?" + queryOrFragment + ")?(?:#" +
                                queryOrFragment + ")?");
    return std::regex_match(text, uri);
}

// Writes the schema into `dir` and validates `file` against it with xmllint.
inline Validation ValidateSitemap(const std::filesystem::path& file, const std::filesystem::path& dir) {
    std::filesystem::path schema = dir / "sitemap-0.84.xsd";
    testenv::WriteWholeFile(schema, kSitemap084Schema);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    testenv::TieToTest(p);
    p.start("xmllint", {"--noout", "--schema", QString::fromStdString(schema.string()),
                        QString::fromStdString(file.string())});
    Validation v;
    if (!p.waitForFinished(60000)) {
        v.output = "xmllint did not run: " + p.errorString().toStdString();
        return v;
    }
    v.output = p.readAll().toStdString();
    v.valid = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return v;
}

}  // namespace publishtest
