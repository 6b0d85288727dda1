// The server back end's dialect and values: SQL translation, parameters, result values, and
// the numbered errors for the server's SQLSTATE codes.

#include "dbengine_pg_p.h"
#include "librarysets.h"

#include <QRegularExpression>
#include <QUrl>

namespace tw::dao::pg {

namespace {

// A word begins with a letter or underscore, so a number's digits are not taken as a word and are
// copied one character at a time by translate's last branch.
bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

// Inside a word, digits and '$' also continue it, so "col$2" or "t1" is scanned as one word and
// matched against the rewrite rules whole.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The engine's column types in the server's words; TEXT only with a size (TEXT alone is text
// on both).
QString serverType(const QString& word, bool sized)
{
    // Matching is on the upper-cased word, so "datetime" and "DateTime" both become timestamp. An
    // empty result leaves the word as written. For example, "TEXT(50)" is sized and becomes
    // "varchar(50)", while a bare "TEXT" is left alone.
    const QString w = word.toUpper();
    if (w == QLatin1String("TEXT") && sized)
        return QStringLiteral("varchar");
    if (w == QLatin1String("LONGTEXT") || w == QLatin1String("MEMO"))
        return QStringLiteral("text");
    if (w == QLatin1String("LONGBLOB") || w == QLatin1String("LONGBINARY") ||
        w == QLatin1String("BLOB"))
        return QStringLiteral("bytea");
    if (w == QLatin1String("DATETIME"))
        return QStringLiteral("timestamp");
    if (w == QLatin1String("DOUBLE"))
        return QStringLiteral("double precision");
    if (w == QLatin1String("TINYINT"))
        return QStringLiteral("smallint");
    if (w == QLatin1String("YESNO") || w == QLatin1String("BIT"))
        return QStringLiteral("boolean");
    return {};
}

} // namespace

// Scans the engine's SQL once, one character at a time. It copies quoted text and comments
// untouched, numbers each '?' as $1, $2 and so on, and rewrites words. params returns the number
// of placeholders seen. Column type words are rewritten only in a statement that begins with
// CREATE TABLE or ALTER TABLE. IS, LIKE and NOT INDEXED are rewritten only in other statements.
// rowid and COLLATE NOCASE are rewritten in both. The result is encoded as UTF-8.
QByteArray translate(const QString& sql, int& params, const QString& schema)
{
    // Decided once for the whole statement: whether it is DDL chooses which of the rewrites below
    // apply to every word in it.
    static const QRegularExpression ddlStart(
        QStringLiteral("^\\s*(CREATE\\s+TABLE|ALTER\\s+TABLE)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // Captures a table name, either quoted (with doubled quotes inside) or a bare dotted name, up
    // to its opening parenthesis. The row key column is inserted just after that parenthesis.
    static const QRegularExpression createTable(
        QStringLiteral(
            "^\\s*CREATE\\s+TABLE\\s+(IF\\s+NOT\\s+EXISTS\\s+)?(\"([^\"]|\"\")+\"|[\\w.]+)"
            "\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    const bool ddl = ddlStart.match(sql).hasMatch();
    QString out;
    // Placeholders grow as they are numbered ("?" becomes "$10"), and type names can lengthen, so
    // a little spare room is reserved.
    out.reserve(sql.size() + 16);
    params = 0;
    const qsizetype n = sql.size();
    // The previous word, kept so that NOCASE is rewritten only straight after COLLATE. Quoted
    // text, placeholders and any non-space character clear it.
    QString lastWord;
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A string literal or a quoted name, copied whole (doubled quotes stay inside).
            qsizetype j = i + 1;
            while (j < n) {
                // A doubled quote is part of the text, so both characters are skipped and the scan
                // goes on; only a single quote ends it.
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated quote leaves j at n, so the rest of the text is copied and i becomes
            // n + 1, which ends the scan.
            out += QStringView(sql).mid(i, std::min(j + 1, n) - i);
            i = j + 1;
            lastWord.clear();
            continue;
        }
        // A line comment is copied up to its newline but not including it; the newline is copied
        // by the last branch. With no newline, the comment runs to the end of the text.
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            j = j < 0 ? n : j;
            out += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        // Numbering follows the order of appearance: "a = ? AND b = ?" becomes "a = $1 AND b =
        // $2", and params ends at 2.
        if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++params);
            ++i;
            lastWord.clear();
            continue;
        }
        if (isWordStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            const QString word = sql.mid(i, j - i);
            // Spaces after the word are skipped (but not consumed) to see whether a '(' follows,
            // so "TEXT (20)" counts as sized just as "TEXT(20)" does.
            qsizetype k = j;
            while (k < n && sql.at(k).isSpace())
                ++k;
            const bool sized = k < n && sql.at(k) == QLatin1Char('(');
            QString type = ddl ? serverType(word, sized) : QString();
            // Without this check, "DOUBLE PRECISION" would become "double precision PRECISION".
            if (type.startsWith(QLatin1String("double")) &&
                QStringView(sql).mid(k, 9).compare(QLatin1String("PRECISION"),
                                                   Qt::CaseInsensitive) == 0)
                type.clear(); // DOUBLE PRECISION is the server's word already
            // Example: "a IS ?" becomes "a IS NOT DISTINCT FROM $1", and "a IS NOT b" becomes "a
            // IS DISTINCT FROM b". "a IS NULL" and "a IS NOT TRUE" are copied unchanged.
            if (!ddl && word.compare(QLatin1String("IS"), Qt::CaseInsensitive) == 0) {
                // "x IS [NOT] value" compares with Nulls equal; the server says it
                // "IS [NOT] DISTINCT FROM" unless the value is one of its own words.
                qsizetype v = k;
                bool negated = false;
                const auto wordAt = [&](qsizetype at) {
                    qsizetype e = at;
                    while (e < n && isWordChar(sql.at(e)))
                        ++e;
                    return sql.mid(at, e - at);
                };
                if (wordAt(v).compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0) {
                    negated = true;
                    // Skips the three letters of NOT and then the spaces after it, so v lands on
                    // the compared value.
                    v += 3;
                    while (v < n && sql.at(v).isSpace())
                        ++v;
                }
                // When the value starts with '?', a quote or a digit, no word is read and the
                // result is empty. An empty result is not one of the server's own words, so the
                // placeholder form is rewritten too.
                const QString next = wordAt(v).toUpper();
                static const QStringList own = {QStringLiteral("NULL"), QStringLiteral("TRUE"),
                                                QStringLiteral("FALSE"), QStringLiteral("UNKNOWN"),
                                                QStringLiteral("DISTINCT")};
                if (!own.contains(next)) {
                    out += negated ? QStringLiteral("IS DISTINCT FROM ")
                                   : QStringLiteral("IS NOT DISTINCT FROM ");
                    lastWord.clear();
                    // Resuming at v drops the original "IS" and "NOT" words. The value itself is
                    // then scanned by the next pass, so a '?' there is still numbered.
                    i = v;
                    continue;
                }
            }
            if (!ddl && !schema.isEmpty()) {
                // LIKE is the library's operator, named with its schema: the system's own
                // comes first in the search path. (The operator binds as tightly as any named
                // one: a pattern is a single value in the engine's SQL.)
                const bool like = word.compare(QLatin1String("LIKE"), Qt::CaseInsensitive) == 0;
                // NOT counts only when LIKE follows it as a whole word, so "NOT LIKEWISE" is not
                // taken for NOT LIKE.
                const bool notLike =
                    word.compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0 &&
                    QStringView(sql).mid(k, 4).compare(QLatin1String("LIKE"),
                                                       Qt::CaseInsensitive) == 0 &&
                    (k + 4 >= n || !isWordChar(sql.at(k + 4)));
                if (like || notLike) {
                    // The schema goes through quoteName. For example, "name NOT LIKE ?" becomes
                    // "name OPERATOR(<schema>.!~~) $1", and "name LIKE ?" uses ~~ instead.
                    out += QStringLiteral("OPERATOR(%1.%2) ")
                               .arg(quoteName(schema),
                                    notLike ? QStringLiteral("!~~") : QStringLiteral("~~"));
                    lastWord.clear();
                    // For NOT LIKE the scan resumes after LIKE, so the spaces between the two
                    // words are dropped as well; the trailing space written above separates the
                    // operator from the pattern.
                    i = notLike ? k + 4 : j;
                    continue;
                }
            }
            if (!ddl && word.compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0 &&
                QStringView(sql).mid(k, 7).compare(QLatin1String("INDEXED"), Qt::CaseInsensitive) ==
                    0 &&
                (k + 7 >= n || !isWordChar(sql.at(k + 7)))) {
                // "table NOT INDEXED" (read the table in its own order): the server's
                // planner chooses its scans by itself.
                lastWord.clear();
                // Both words and the spaces between them are dropped; the space before NOT is
                // kept.
                i = k + 7;
                continue;
            }
            // The engine's row id names, in any case, become the quoted row key alias. This also
            // applies after a dot, as in "t.rowid", and inside DDL.
            if (word.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0 ||
                word.compare(QLatin1String("_rowid_"), Qt::CaseInsensitive) == 0)
                out += quoteName(rowKeyAlias());
            else if (word.compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0 &&
                     lastWord.compare(QLatin1String("COLLATE"), Qt::CaseInsensitive) == 0)
                out += QLatin1String("\"tw_nocase\"");
            else if (!type.isEmpty())
                out += type;
            else
                out += word;
            // The word as written is remembered even when it was rewritten, so "COLLATE NOCASE" is
            // matched by the original spelling.
            lastWord = word;
            i = j;
            continue;
        }
        // Spaces keep lastWord, so "COLLATE   NOCASE" still matches; any other character, such as
        // '(' or ',', clears it.
        if (!c.isSpace())
            lastWord.clear();
        out += c;
        ++i;
    }
    // The match runs on the translated text, so it sees the statement after the type rewrites.
    // Only CREATE TABLE (with or without IF NOT EXISTS) gains the key column; ALTER TABLE does
    // not.
    const auto m = createTable.match(out);
    if (m.hasMatch()) // the hidden row key, first so that added fields keep their order
        out.insert(m.capturedEnd(),
                   quoteName(rowKeyAlias()) +
                       QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "));
    return out.toUtf8();
}

// Builds parallel arrays with one slot per value: the bytes, a pointer to them, their length, a
// format (0 for text, 1 for binary) and a type Oid. A Null value keeps a null pointer, which libpq
// takes as SQL Null.
Params::Params(const QVariantList& values)
{
    const size_t n = size_t(values.size());
    // m_data is sized before any pointer into it is taken, because resizing it later could move
    // the arrays that m_values points to.
    m_data.resize(n);
    m_values.resize(n, nullptr);
    m_lengths.resize(n, 0);
    m_formats.resize(n, 0);
    m_types.resize(n, 0); // the server infers each type from where the value is used
    for (size_t i = 0; i < n; ++i) {
        const QVariant& v = values.at(qsizetype(i));
        if (v.isNull())
            continue;
        switch (v.typeId()) {
        case QMetaType::Bool:
            // Booleans are sent as the text words the server parses for its boolean type.
            m_data[i] = v.toBool() ? "true" : "false";
            break;
        case QMetaType::QByteArray:
            m_data[i] = v.toByteArray();
            // Bytes go in binary format with a fixed bytea type, so they need no escaping. Their
            // length is taken from m_lengths, not from a terminating zero.
            m_formats[i] = 1;
            m_types[i] = 17; // bytea, sent as it is
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // Seventeen significant digits let a double round-trip exactly; for example, 0.1 is
            // sent as 0.10000000000000001.
            m_data[i] = QByteArray::number(v.toDouble(), 'g', 17);
            break;
        default:
            // Every other type, such as integers, text and dates, is sent as the UTF-8 form of
            // QVariant's string conversion, with no type named.
            m_data[i] = v.toString().toUtf8();
        }
        // An empty text stays an empty text, never Null.
        m_values[i] = m_data[i].isNull() ? "" : m_data[i].constData();
        m_lengths[i] = int(m_data[i].size());
    }
}

namespace {
// Type Oids of result columns that fromText converts to something other than text.
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    NumericOid = 1700,
};
} // namespace

// Converts one value from the server's text format according to its column's type Oid. Any type
// not listed comes back as a QString.
QVariant fromText(const char* data, int length, Oid type)
{
    switch (type) {
    case BoolOid:
        // The server writes 't' or 'f', so anything not starting with 't', including an empty
        // value, reads as false.
        return QVariant(length > 0 && data[0] == 't');
    case Int8Oid:
    case Int2Oid:
    case Int4Oid:
    case OidOid:
        // Every integer width, and Oid, becomes a qlonglong. Text that does not parse gives 0,
        // which is how QByteArray::toLongLong fails.
        return QVariant(qlonglong(QByteArray::fromRawData(data, length).toLongLong()));
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        // numeric is read as a double, so a value with more digits than a double holds is rounded.
        return QVariant(QByteArray::fromRawData(data, length).toDouble());
    case ByteaOid:
        // Hex form: "\x" and two digits a byte.
        if (length >= 2 && data[0] == '\\' && data[1] == 'x')
            return QVariant(QByteArray::fromHex(QByteArray::fromRawData(data + 2, length - 2)));
        // Text without the hex prefix is returned byte for byte.
        return QVariant(QByteArray(data, length));
    default:
        return QVariant(QString::fromUtf8(data, length));
    }
}

qint64 valueSize(const char*, int length, Oid type)
{
    // The size is found without decoding. For bytea, the "\x" prefix and two characters per byte
    // mean a length of 6 ("\x4142") gives 2, and lengths under 2 give 0. Other types give their
    // text length in bytes.
    return type == ByteaOid ? std::max(0, length - 2) / 2 : length;
}

// Always throws. The error's SQLSTATE is tested against exact codes first and then against classes
// by prefix, so 22001 is caught before the general "22" class and 42P01 before "42". The message
// is the primary text, or else the whole error message folded onto one line, with any detail added
// in parentheses.
void raiseResult(const PGresult* result, const QString& context)
{
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
    QString msg = primary ? QString::fromUtf8(primary)
                          : QString::fromUtf8(PQresultErrorMessage(result)).simplified();
    if (detail)
        msg += QStringLiteral(" (") + QString::fromUtf8(detail) + QLatin1Char(')');
    // A non-empty context is put in front as "context: ". The duplicate, required-field and
    // empty-text errors leave it out.
    const QString where = context.isEmpty() ? QString() : context + QStringLiteral(": ");
    // With no SQLSTATE the code is empty, no test matches, and the generic engine error is thrown.
    const QByteArray s = state ? QByteArray(state) : QByteArray();
    if (s == "23505")
        throw VbError(err::DuplicateKey,
                      QStringLiteral("The change was not made because it would create a "
                                     "duplicate entry: another row already has the same key "
                                     "(%1).")
                          .arg(msg));
    if (s == "23502")
        throw VbError(err::FieldRequired,
                      QStringLiteral("A required field has no value (%1).").arg(msg));
    if (s == "23514")
        throw VbError(err::ZeroLengthNotAllowed,
                      QStringLiteral("A field that must not be empty was given an empty text "
                                     "(%1).")
                          .arg(msg));
    // Four server states share one error, whose message asks the user to try again.
    if (s == "55P03" || s == "40P01" || s == "40001" || s == "57014")
        throw VbError(err::RecordLocked,
                      QStringLiteral("%1The library is locked by another user's change; try "
                                     "again in a moment (%2).")
                          .arg(where, msg));
    if (s == "42P01")
        throw VbError(err::TableNotFound, where + msg);
    if (s == "42703")
        throw VbError(err::ItemNotFound, where + msg);
    if (s == "42P07")
        throw VbError(err::TableExists, where + msg);
    if (s == "42701")
        throw VbError(err::FieldExists, where + msg);
    // A value too long for its field gets its own numbered error, ahead of the general check of
    // its class.
    if (s == "22001")
        throw VbError(
            3163,
            QStringLiteral("%1The field is too small for the data given (%2).").arg(where, msg));
    // Any other data error in class 22 is reported as a value that does not suit its field.
    if (s.startsWith("22"))
        throw VbError(3464,
                      QStringLiteral("%1A value does not suit its field (%2).").arg(where, msg));
    if (s == "42501")
        throw VbError(
            err::NoPermission,
            QStringLiteral("%1The server refuses this to your account (%2).").arg(where, msg));
    if (s == "53100")
        throw VbError(err::DiskFull,
                      QStringLiteral("%1The server's disk is full (%2).").arg(where, msg));
    if (s.startsWith("XX"))
        throw VbError(err::CorruptLibrary,
                      QStringLiteral("%1The server reports damaged data (%2). Repair the "
                                     "library from the Tools menu.")
                          .arg(where, msg));
    // Both the connection-exception class and the operator-intervention "57P" codes are reported
    // as a lost connection.
    if (s.startsWith("08") || s.startsWith("57P"))
        throw VbError(3151, QStringLiteral("%1The connection to the library's server was lost "
                                           "(%2).")
                                .arg(where, msg));
    // Any other class 42 error not matched above is reported as a syntax error.
    if (s.startsWith("42"))
        throw VbError(err::SyntaxError, where + msg);
    throw VbError(err::EngineError, where + msg);
}

namespace {
// The passwords a name holds as written (for masking them in libpq's reasons too).
QStringList passwordsOf(const QString& uri)
{
    QStringList found;
    // The first alternative captures a password in the address's user part, between ':' and '@'.
    // The second captures a "password=" query parameter. Only one group captures in each match, so
    // joining the two gives that match's password.
    static const QRegularExpression re(
        QStringLiteral("postgres(?:ql)?://[^/?#@\\s:]*:([^/?#@\\s]*)@|[?&]password=([^&#\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = re.globalMatch(uri); it.hasNext();) {
        const auto m = it.next();
        found << m.captured(1) + m.captured(2);
        // The percent-decoded form is added too, so both "p%40ss" and "p@ss" are masked wherever
        // they appear.
        found << QUrl::fromPercentEncoding((m.captured(1) + m.captured(2)).toUtf8());
    }
    return found;
}
} // namespace

// Parses the address with libpq and returns a key for the place it points to. The key holds host,
// hostaddr, port, dbname and user joined by '\x1f', each taken from the address or else from
// libpq's defaults. Two addresses that resolve to the same server, database and user give the same
// key. A parse failure, or an address holding a password, throws InvalidPath.
QString checkUri(const QString& uri)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.trimmed().toUtf8().constData(), &error);
    if (!options) {
        // The address is quoted with its password masked, also where libpq's reason quotes it.
        QString why = error ? QString::fromUtf8(error).trimmed() : QString();
        PQfreemem(error);
        const QString shown = maskPasswords(uri);
        for (const QString& p : passwordsOf(uri))
            if (!p.isEmpty())
                why.replace(p, QStringLiteral("****"));
        throw VbError(err::InvalidPath,
                      QStringLiteral("'%1' is not a valid address of a library on a server (%2).")
                          .arg(shown, why.simplified()));
    }
    QHash<QString, QString> given;
    // Options with an empty value count as not given, so "password=" with nothing after it does
    // not trip the password check below.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val)
            given.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    PQconninfoFree(options);
    if (given.contains(QStringLiteral("password")))
        throw VbError(err::InvalidPath,
                      QStringLiteral("The address of the library holds a password. Tarnwick "
                                     "takes passwords only from your password file (pgpass) or "
                                     "the PGPASSWORD variable, never from its settings: remove "
                                     "the password from the address."));
    // What the address leaves out comes from the environment, as libpq takes it.
    QHash<QString, QString> defaults;
    // If libpq returns no defaults, the map stays empty and missing parts stay empty in the key.
    if (PQconninfoOption* d = PQconndefaults()) {
        for (PQconninfoOption* o = d; o->keyword; ++o)
            if (o->val && *o->val)
                defaults.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
        PQconninfoFree(d);
    }
    QStringList key;
    // The order is fixed, so index 3 is dbname and index 4 is user for the fallback below.
    for (const char* k : {"host", "hostaddr", "port", "dbname", "user"}) {
        const QString name = QString::fromLatin1(k);
        key << given.value(name, defaults.value(name));
    }
    // For example, host "db", port "5432" and user "ann" with no dbname give "db", "", "5432",
    // "ann", "ann".
    if (key[3].isEmpty())
        key[3] = key[4]; // the database defaults to the user's name
    // The separator is a control character, so it keeps neighbouring parts apart in the joined
    // key.
    return key.join(QLatin1Char('\x1f'));
}

} // namespace tw::dao::pg
