/*
 * Answers requests for the web client's static files, either from a directory on disk or from the
 * resources built into the program. serveStaticFile decides by the request path whether the call
 * is for a static file at all, then picks one of the two sources by whether a web root is set.
 * Both sources send what they find through sendFile, which adds the content type.
 */
#include "HttpRequestProcessorImpl.h"

#include "FileUtil.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QResource>

// Outside any namespace, as the resource macro requires.
static void initHttpRequestProcessorWebResources()
{
    Q_INIT_RESOURCE(http_request_processor_web);
}

namespace http_request_processor_impl {

namespace static_web_files {

// The text goes into the page as it is, so callers must escape whatever comes from the request or
// the file system.
QString toHtmlPage(const QString& text)
{
    return QStringLiteral("<html>\r\n<body>\r\n") + text + QStringLiteral("\r\n</body>\r\n</html>\r\n");
}

// What a browser needs to know to use the file: a module script or a style sheet without its
// type is refused.
QString contentTypeOf(const QString& path)
{
    static const QList<std::pair<QString, QString>> types {
        { QStringLiteral(".html"), QStringLiteral("text/html; charset=utf-8") },
        { QStringLiteral(".js"), QStringLiteral("text/javascript; charset=utf-8") },
        { QStringLiteral(".css"), QStringLiteral("text/css; charset=utf-8") },
        { QStringLiteral(".ico"), QStringLiteral("image/x-icon") },
    };
    for (const auto& [suffix, type] : types) {
        if (path.endsWith(suffix)) {
            return type;
        }
    }
    // A null type makes sendFile leave the content type unset.
    return QString();
}

void sendFile(HttpResponse* response, const QString& path, const QByteArray& content)
{
    const QString contentType = contentTypeOf(path);
    if (!contentType.isEmpty()) {
        response->setContentType(contentType);
    }
    response->send(content);
}

void sendNotFoundPage(HttpResponse* response, const QString& text)
{
    response->setStatusCode(404);
    response->setContentType(QStringLiteral("text/html; charset=utf-8"));
    response->send(toHtmlPage(text).toUtf8());
}

// Whether the file lies inside the root once ".." and symbolic links are resolved.
bool isInsideRoot(const QString& rootDir, const QString& filePath)
{
    // canonicalFilePath() is empty for a path that does not exist, so a missing root or file
    // counts as outside.
    const QString root = QFileInfo(rootDir).canonicalFilePath();
    const QString file = QFileInfo(filePath).canonicalFilePath();
    // The added slash keeps out siblings that share the prefix: with the root /srv/web,
    // /srv/web/a.js is inside but /srv/web2/a.js is not.
    return !root.isEmpty() && !file.isEmpty() && (file == root || file.startsWith(root + QLatin1Char('/')));
}

void serveFileFromDirectory(const QString& path, HttpRequestContext* context, const QString& webRootDir)
{
    HttpResponse* response = context->response();
    const QString filePath = webRootDir + QLatin1Char('/') + path;
    const QFileInfo fileInfo(filePath);
    // Whole segments are compared: "/a/../b.js" is refused even though it would stay inside the
    // root, while "/a..b.js" passes. The root check needs an existing file, hence the exists()
    // before it.
    if (path.split(QLatin1Char('/')).contains(QStringLiteral(".."))
        || (fileInfo.exists() && !isInsideRoot(webRootDir, filePath))) {
        sendNotFoundPage(response, QStringLiteral("Resource not found: ") + path.toHtmlEscaped());
        return;
    }
    if (!fileInfo.exists()) {
        sendNotFoundPage(response,
            QStringLiteral("Resource not found: ") + path.toHtmlEscaped() + QStringLiteral("<br/>")
                + fileInfo.absoluteFilePath().toHtmlEscaped());
        return;
    }
    QByteArray content;
    // A directory can carry a matching name too, such as "lib.js"; it is answered as unreadable
    // without trying to read it.
    if (fileInfo.isDir() || !FileUtil::readAll(fileInfo.absoluteFilePath(), &content)) {
        response->setStatusCode(500);
        response->setContentType(QStringLiteral("text/html; charset=utf-8"));
        response->send(
            toHtmlPage(QStringLiteral("Cannot read file: ") + fileInfo.absoluteFilePath().toHtmlEscaped()).toUtf8());
        return;
    }
    sendFile(response, path, content);
}

void serveBuiltInFile(const QString& path, HttpRequestContext* context)
{
    // A static local is initialised once, even with concurrent callers, so the resources are
    // registered before the first lookup and not again.
    static const bool registered = [] {
        initHttpRequestProcessorWebResources();
        return true;
    }();
    Q_UNUSED(registered);
    HttpResponse* response = context->response();
    const QResource resource(QStringLiteral(":/http_request_processor_impl") + path);
    const QByteArray content = resource.uncompressedData();
    // Empty data stands for a missing resource, so a built-in file with no content is answered
    // with 404 as well.
    if (!content.isEmpty()) {
        sendFile(response, path, content);
        return;
    }
    response->setStatusCode(404);
    // Sent as plain text, so the path needs no HTML escaping here.
    response->setContentType(QStringLiteral("text/plain; charset=utf-8"));
    response->send((QStringLiteral("Resource not found: ") + path).toUtf8());
}

} // namespace static_web_files

bool HttpRequestProcessorImpl::serveStaticFile(HttpRequestContext* context, const QString& webRootDir)
{
    static const QRegularExpression staticPath(QStringLiteral("^/$|^\\S+.html$|^\\S+.js$|^\\S+.css$|^\\S+.ico$"));
    const QString& requestPath = context->request()->path();
    if (!staticPath.match(requestPath).hasMatch()) {
        // The response is untouched at this point, so the caller can still handle the request
        // another way.
        return false;
    }
    const QString path = requestPath == QLatin1String("/") ? QStringLiteral("/index.html") : requestPath;
    // The sources are not combined: with a web root set, a file missing there is not looked up
    // among the built-in ones.
    if (!webRootDir.isEmpty()) {
        static_web_files::serveFileFromDirectory(path, context, webRootDir);
    } else {
        static_web_files::serveBuiltInFile(path, context);
    }
    // True means the request was answered, be it with the file or with an error page.
    return true;
}

} // namespace http_request_processor_impl
