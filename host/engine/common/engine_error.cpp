#include "engine/common/engine_error.h"

namespace fp::engine {

const char* errorText(EngineError kind) {
    switch (kind) {
        case EngineError::EmptyFile:
            return "文件内容为空";
        case EngineError::FileUnreadable:
            return "读取文件失败";
        case EngineError::FileGone:
            return "文件已无法读取";
        case EngineError::SpoolFull:
            return "暂存空间已满，请先移除部分发票";
        case EngineError::PdfEncrypted:
            return "PDF文件已加密，无法打开";
        case EngineError::PdfDamaged:
            return "PDF文件已损坏或格式不受支持";
        case EngineError::OfdDamaged:
            return "OFD文件已损坏或格式不受支持";
        case EngineError::BundleDamaged:
            return "压缩包已损坏";
        case EngineError::BundleTooLarge:
            return "压缩包过大：解压后超过文件大小上限或文件数超过10000个";
        case EngineError::BundleTooDeep:
            return "压缩包嵌套过深";
        case EngineError::FileEncrypted:
            return "文件已加密";
        case EngineError::ImageUndecodable:
            return "图片解码失败";
        case EngineError::PageTooLarge:
            return "页面尺寸过大，无法生成预览";
        case EngineError::PageSizeInvalid:
            return "页面尺寸无效，无法生成预览";
        case EngineError::RenderFailed:
            return "页面渲染失败";
        case EngineError::NoPageImage:
            return "缺少可识别的页面图像";
        case EngineError::CodeNotFound:
            return "未识别到发票二维码";
        case EngineError::NoSuchPage:
            return "页面不存在";
        case EngineError::PageUnreadable:
            return "页面无法读取";
        case EngineError::PagePlacement:
            return "页面未能放入预览";
        case EngineError::WriteFailed:
            return "合并PDF生成失败";
    }
    return "未知错误";
}

Error engineError(EngineError kind) {
    return Error{errorText(kind)};
}

Error engineError(EngineError kind, const std::string& detail) {
    return detail.empty() ? engineError(kind) : wrapError(errorText(kind), detail);
}

}  // namespace fp::engine
