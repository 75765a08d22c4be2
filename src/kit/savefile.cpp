#include "savefile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace kit {

namespace {

// System errors a person can do something about; %1 is the file's folder.
struct FileFault {
    int err;
    const char *reason;
};
const FileFault kFileFaults[] = {
    {ENOSPC, "o disco está cheio. Libere espaço ou escolha outro disco."},
    {EDQUOT, "a cota de disco do usuário acabou. Libere espaço ou escolha outro disco."},
    {EROFS, "o disco da pasta %1 é somente para leitura. Escolha outra pasta."},
    {EACCES, "o usuário do sistema não tem permissão para gravar na pasta %1. Escolha outra pasta."},
    {EPERM, "o usuário do sistema não tem permissão para gravar na pasta %1. Escolha outra pasta."},
    {ENOENT, "a pasta %1 não existe. Escolha uma pasta existente."},
    {ENOTDIR, "a pasta %1 não existe. Escolha uma pasta existente."},
    {ENAMETOOLONG, "o nome do arquivo é longo demais. Escolha um nome mais curto."},
    {EIO, "o disco falhou ao gravar. Tente novamente ou escolha outro disco."},
};

} // namespace

QString fileWriteFault(const QString &path, int err)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // What is at the path speaks before the system error: Qt refuses these
    // itself, leaving errno as it was.
    if (info.isDir())
        return QStringLiteral("já existe uma pasta com esse nome. Escolha outro nome.");
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("a pasta %1 não existe. Escolha uma pasta existente.").arg(folder);
    if (info.exists() && !info.isWritable())
        return QStringLiteral("o arquivo já existe e não pode ser alterado (somente leitura ou sem permissão). "
                              "Escolha outro nome.");
    for (const FileFault &f : kFileFaults)
        if (f.err == err) {
            const QString reason = QString::fromUtf8(f.reason);
            return reason.contains(QLatin1String("%1")) ? reason.arg(folder) : reason;
        }
    return err ? QStringLiteral("erro %1 do sistema ao gravar. Tente novamente ou escolha outra pasta.").arg(err)
               : QStringLiteral("erro do sistema ao gravar. Tente novamente ou escolha outra pasta.");
}

QString saveWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    errno = 0;
    // errno is read right after the step that failed: QSaveFile's clean-up
    // (removing its temporary file) may change it.
    if (!f.open(QIODevice::WriteOnly))
        return fileWriteFault(path, errno);
    // Flushed before the commit: Qt's commit renames the temporary file over
    // the old one even when its last flush failed (a full disk), leaving an
    // empty or cut file in place of the old one and reporting success.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        const int err = errno;
        f.cancelWriting();
        return fileWriteFault(path, err);
    }
    if (!f.commit() || f.error() != QFileDevice::NoError)
        return fileWriteFault(path, errno);
    return {};
}

} // namespace kit
