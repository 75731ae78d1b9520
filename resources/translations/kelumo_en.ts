<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>关于...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>Kelumo 图标</source>
        <translation>Kelumo icon</translation>
    </message>
    <message>
        <source>版本 1.0.0.0</source>
        <translation>Version 1.0.0.0</translation>
    </message>
    <message>
        <source>绿色软件 欢迎您的宝贵意见</source>
        <translation>Portable software - your comments are welcome</translation>
    </message>
    <message>
        <source>作者: </source>
        <translation>Author: </translation>
    </message>
    <message>
        <source>联系邮箱</source>
        <translation>Contact mail address</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CompressionDialog</name>
    <message>
        <source>视频压缩</source>
        <translation>Video Compression</translation>
    </message>
    <message>
        <source>压缩程序(&amp;C):</source>
        <translation>&amp;Compressor:</translation>
    </message>
    <message>
        <source>压缩程序</source>
        <translation>Compressor</translation>
    </message>
    <message>
        <source>压缩质量(&amp;Q):</source>
        <translation>&amp;Quality:</translation>
    </message>
    <message>
        <source>压缩质量</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>压缩质量数值</source>
        <translation>Quality value</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>FrameRateDialog</name>
    <message>
        <source>录像参数设置</source>
        <translation>Recording Settings</translation>
    </message>
    <message>
        <source>自定义录像每秒帧数</source>
        <translation>Custom recording frame rate</translation>
    </message>
    <message>
        <source>每秒帧数:</source>
        <translation>Frames per second:</translation>
    </message>
    <message>
        <source>每秒帧数</source>
        <translation>Frames per second</translation>
    </message>
    <message>
        <source>(每秒帧数越高画面越流畅,推荐设置为15~20帧)</source>
        <translation>(more frames per second give smoother video; 15 to 20 is recommended)</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>开启摄像头 (Ctrl+O)</source>
        <translation>Open camera (Ctrl+O)</translation>
    </message>
    <message>
        <source>开启摄像头</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>开始/停止录像 (Ctrl+R)</source>
        <translation>Start/stop recording (Ctrl+R)</translation>
    </message>
    <message>
        <source>开始录像</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>拍照 (Space)</source>
        <translation>Take photo (Space)</translation>
    </message>
    <message>
        <source>拍照</source>
        <translation>Photo</translation>
    </message>
    <message>
        <source>参数设置 (Ctrl+P)</source>
        <translation>Settings (Ctrl+P)</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>关于 (F1)</source>
        <translation>About (F1)</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>退出 (Ctrl+Q)</source>
        <translation>Quit (Ctrl+Q)</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>视频预览</source>
        <translation>Video Preview</translation>
    </message>
    <message>
        <source>视频参数设置: 分辨率、画质调节 (Alt+↓)</source>
        <translation>Video settings: resolution, picture quality (Alt+Down)</translation>
    </message>
    <message>
        <source>视频参数设置</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>录像参数设置: 视频压缩、每秒帧数 (Alt+↓)</source>
        <translation>Recording settings: compression, frames per second (Alt+Down)</translation>
    </message>
    <message>
        <source>录像参数设置</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>视频剪裁</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>裁剪视图</source>
        <translation>Crop view</translation>
    </message>
    <message>
        <source>照片和白色裁剪框；方向键移动裁剪框 1 像素，Shift+方向键移动 10 像素</source>
        <translation>The photo with the white crop frame; the arrow keys move the frame by 1 pixel, Shift+arrow keys by 10 pixels</translation>
    </message>
    <message>
        <source>裁剪尺寸:</source>
        <translation>Crop size:</translation>
    </message>
    <message>
        <source>裁剪尺寸</source>
        <translation>Crop size</translation>
    </message>
    <message>
        <source>裁剪 (Ctrl+X)</source>
        <translation>Crop (Ctrl+X)</translation>
    </message>
    <message>
        <source>裁剪</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>照片预览</source>
        <translation>Photo</translation>
    </message>
    <message>
        <source>裁剪后的照片</source>
        <translation>Cropped photo</translation>
    </message>
    <message>
        <source>另存为 (Ctrl+S)</source>
        <translation>Save as (Ctrl+S)</translation>
    </message>
    <message>
        <source>另存为...</source>
        <translation>Save As...</translation>
    </message>
    <message>
        <source>复制到剪贴板 (Ctrl+C)</source>
        <translation>Copy to clipboard (Ctrl+C)</translation>
    </message>
    <message>
        <source>复制到剪贴板</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>分辨率</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>画质调节</source>
        <translation>Picture Quality</translation>
    </message>
    <message>
        <source>视频压缩</source>
        <translation>Video Compression</translation>
    </message>
    <message>
        <source>每秒帧数</source>
        <translation>Frames per second</translation>
    </message>
    <message>
        <source>错误信息</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>正在连接摄像头，请稍等...</source>
        <translation>Connecting to the camera, please wait...</translation>
    </message>
    <message>
        <source>无法打开视频设备，请确认已正确连接</source>
        <translation>Cannot open the video device. Please check that it is connected properly.</translation>
    </message>
    <message>
        <source>摄像头启动失败,请确认已正确连接!</source>
        <translation>The camera failed to start. Please check that it is connected properly!</translation>
    </message>
    <message>
        <source>摄像头已成功启动...</source>
        <translation>The camera has started...</translation>
    </message>
    <message>
        <source>视频预览 (%1x%2)</source>
        <translation>Video Preview (%1x%2)</translation>
    </message>
    <message>
        <source>该摄像头不支持视频格式选择.</source>
        <translation>This camera does not support choosing a video format.</translation>
    </message>
    <message>
        <source>该摄像头不支持视频源设置.</source>
        <translation>This camera does not support video source settings.</translation>
    </message>
    <message>
        <source>摄像头已断开连接,请重新开启摄像头</source>
        <translation>The camera was disconnected. Please open the camera again</translation>
    </message>
    <message>
        <source>停止录像</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>录像中...</source>
        <translation>Recording...</translation>
    </message>
    <message>
        <source>录像结束,保存为文件: </source>
        <translation>Recording finished, saved as file: </translation>
    </message>
    <message>
        <source>录像启动失败</source>
        <translation>Recording failed to start</translation>
    </message>
    <message>
        <source>无法开始录像: %1</source>
        <translation>Cannot start recording: %1</translation>
    </message>
    <message>
        <source>录像</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>无法打开麦克风,本次录像没有声音 (%1)</source>
        <translation>Cannot open the microphone; this recording has no sound (%1)</translation>
    </message>
    <message>
        <source>该摄像头不支持视频压缩设置.</source>
        <translation>This camera does not support video compression settings.</translation>
    </message>
    <message>
        <source>裁剪区域为空,无法保存照片</source>
        <translation>The crop area is empty; the photo cannot be saved</translation>
    </message>
    <message>
        <source>已成功复制到剪贴板</source>
        <translation>Copied to the clipboard</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>视频预览, %1 x %2 像素</source>
        <translation>Video preview, %1 x %2 pixels</translation>
    </message>
    <message>
        <source>正在录像</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>未在录像</source>
        <translation>Not recording</translation>
    </message>
    <message>
        <source>裁剪框位置: 左 %1, 上 %2, 宽 %3, 高 %4</source>
        <translation>Crop frame: left %1, top %2, width %3, height %4</translation>
    </message>
    <message>
        <source>无法开始录像: 摄像头没有打开</source>
        <translation>Cannot start recording: the camera is not open</translation>
    </message>
    <message>
        <source>录像结束,没有录下画面,未保存文件</source>
        <translation>Recording finished; nothing was recorded, no file was saved</translation>
    </message>
    <message>
        <source>录像已中止(%1),没有录下画面,未保存文件</source>
        <translation>Recording stopped (%1); nothing was recorded, no file was saved</translation>
    </message>
    <message>
        <source>录像已中止(%1),已保存为文件: %2 (%3 秒)</source>
        <translation>Recording stopped (%1), saved as file: %2 (%3 s)</translation>
    </message>
    <message>
        <source>裁剪区域为空,无法复制到剪贴板</source>
        <translation>The crop area is empty; nothing can be copied to the clipboard</translation>
    </message>
    <message>
        <source>选择摄像头</source>
        <translation>Choose Camera</translation>
    </message>
    <message>
        <source>选择麦克风</source>
        <translation>Choose Microphone</translation>
    </message>
    <message>
        <source>没有找到摄像头</source>
        <translation>No camera found</translation>
    </message>
    <message>
        <source>不录制声音</source>
        <translation>No Sound</translation>
    </message>
    <message>
        <source>摄像头不接受所选的视频格式,仍使用原来的格式.</source>
        <translation>The camera does not accept the chosen video format; it keeps the format it had.</translation>
    </message>
    <message>
        <source>摄像头不接受所选的视频格式,原来的格式也无法恢复,摄像头已关闭.</source>
        <translation>The camera does not accept the chosen video format, and the format it had cannot be restored either; the camera has been closed.</translation>
    </message>
    <message>
        <source>get image错误</source>
        <translation>get image error</translation>
    </message>
    <message>
        <source>,原有文件 %1 保持不变</source>
        <translation>; the existing file %1 is unchanged</translation>
    </message>
    <message>
        <source>录像信息</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>摄像头已重新连接...</source>
        <translation>Camera reconnected...</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>参数设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>自定义照片裁剪尺寸</source>
        <translation>Custom photo crop sizes</translation>
    </message>
    <message>
        <source>宽度</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>裁剪宽度</source>
        <translation>Crop width</translation>
    </message>
    <message>
        <source>高度</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>裁剪高度</source>
        <translation>Crop height</translation>
    </message>
    <message>
        <source>添加裁剪尺寸</source>
        <translation>Add crop size</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除所选裁剪尺寸</source>
        <translation>Delete the selected crop size</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>自定义裁剪尺寸列表</source>
        <translation>Custom crop sizes</translation>
    </message>
    <message>
        <source>程序启动后自动开启摄像头</source>
        <translation>Open the camera when the program starts</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>设置文件中的裁剪尺寸列表超过 %1 个字符,这里只能显示前面的尺寸。其余 %2 个字符的尺寸无法显示,按“确定”保存时会原样保留在文件中。</source>
        <translation>The crop size list in the settings file is longer than %1 characters, so only the sizes before that point are shown here. The sizes in the remaining %2 characters cannot be shown; pressing OK keeps them in the file unchanged.</translation>
    </message>
    <message>
        <source>无法添加尺寸 %1:裁剪尺寸列表在设置文件中最多只能保存 %2 个字符,再添加就会超出,超出的尺寸将无法读取。请先删除不用的尺寸。</source>
        <translation>Cannot add the size %1: the settings file keeps at most %2 characters of crop sizes, and this one would go past them, so sizes beyond that could not be read. Delete sizes you no longer use first.</translation>
    </message>
</context>
<context>
    <name>kelumo::CaptureSession</name>
    <message>
        <source>摄像头没有打开</source>
        <translation>the camera is not open</translation>
    </message>
    <message>
        <source>正在录像</source>
        <translation>a recording is running</translation>
    </message>
    <message>
        <source>无法切换到所选的视频格式,原来的格式也无法恢复</source>
        <translation>cannot switch to the chosen video format, and the format it had cannot be restored</translation>
    </message>
</context>
<context>
    <name>kelumo::Compressors</name>
    <message>
        <source>未压缩 (I420)</source>
        <translation>Uncompressed (I420)</translation>
    </message>
    <message>
        <source>HuffYUV (无损)</source>
        <translation>HuffYUV (lossless)</translation>
    </message>
    <message>
        <source>Motion JPEG (摄像头原始数据,不重新编码)</source>
        <translation>Motion JPEG (the camera&apos;s own frames, not re-encoded)</translation>
    </message>
    <message>
        <source>未知的视频压缩程序: %1</source>
        <translation>Unknown video compressor: %1</translation>
    </message>
    <message>
        <source>视频压缩程序 %1 未安装 (%2)</source>
        <translation>The video compressor %1 is not installed (%2)</translation>
    </message>
    <message>
        <source>视频压缩程序 %1 无法连接</source>
        <translation>The video compressor %1 cannot be linked</translation>
    </message>
</context>
<context>
    <name>kelumo::ControlsDialog</name>
    <message>
        <source>画质调节</source>
        <translation>Picture Quality</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>默认</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>亮度</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>对比度</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>饱和度</source>
        <translation>Saturation</translation>
    </message>
    <message>
        <source>色调</source>
        <translation>Hue</translation>
    </message>
    <message>
        <source>伽马</source>
        <translation>Gamma</translation>
    </message>
    <message>
        <source>增益</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>清晰度</source>
        <translation>Sharpness</translation>
    </message>
    <message>
        <source>逆光补偿</source>
        <translation>Backlight compensation</translation>
    </message>
    <message>
        <source>白平衡</source>
        <translation>White balance</translation>
    </message>
    <message>
        <source>自动白平衡</source>
        <translation>Automatic white balance</translation>
    </message>
    <message>
        <source>电源频率</source>
        <translation>Power line frequency</translation>
    </message>
    <message>
        <source>自动曝光</source>
        <translation>Automatic exposure</translation>
    </message>
    <message>
        <source>曝光</source>
        <translation>Exposure</translation>
    </message>
    <message>
        <source>自动对焦</source>
        <translation>Automatic focus</translation>
    </message>
    <message>
        <source>对焦</source>
        <translation>Focus</translation>
    </message>
    <message>
        <source>缩放</source>
        <translation>Zoom</translation>
    </message>
</context>
<context>
    <name>kelumo::Errors</name>
    <message>
        <source>设备出错</source>
        <translation>device error</translation>
    </message>
    <message>
        <source>设备已不存在</source>
        <translation>the device is gone</translation>
    </message>
    <message>
        <source>设备正被其他程序使用</source>
        <translation>the device is in use by another program</translation>
    </message>
    <message>
        <source>无法打开设备</source>
        <translation>the device cannot be opened</translation>
    </message>
    <message>
        <source>无法从设备读取画面,设备可能已拔出</source>
        <translation>no picture could be read from the device; it may have been unplugged</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>无法写入文件</source>
        <translation>the file cannot be written</translation>
    </message>
    <message>
        <source>没有使用设备的权限</source>
        <translation>no permission to use the device</translation>
    </message>
    <message>
        <source>设备不支持所选的格式</source>
        <translation>the device does not support the chosen format</translation>
    </message>
    <message>
        <source>无法解码摄像头的画面</source>
        <translation>the camera&apos;s picture cannot be decoded</translation>
    </message>
    <message>
        <source>缺少 GStreamer 组件</source>
        <translation>a GStreamer component is missing</translation>
    </message>
    <message>
        <source>没有找到摄像头</source>
        <translation>no camera found</translation>
    </message>
    <message>
        <source>摄像头停止发送画面</source>
        <translation>the camera stopped sending pictures</translation>
    </message>
    <message>
        <source>现在无法进行此操作</source>
        <translation>not possible at the moment</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>文件正被其他程序使用</source>
        <translation>another program is using the file</translation>
    </message>
    <message>
        <source>无法创建文件</source>
        <translation>cannot create the file</translation>
    </message>
    <message>
        <source>无法组建 GStreamer 管道</source>
        <translation>cannot build the GStreamer pipeline</translation>
    </message>
</context>
<context>
    <name>kelumo::FileErrors</name>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>权限不够</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>不允许的操作</source>
        <translation>operation not permitted</translation>
    </message>
    <message>
        <source>只读文件系统</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>设备上没有空间</source>
        <translation>no space left on device</translation>
    </message>
    <message>
        <source>超出磁盘限额</source>
        <translation>disk quota exceeded</translation>
    </message>
    <message>
        <source>没有那个文件或目录</source>
        <translation>no such file or directory</translation>
    </message>
    <message>
        <source>不是目录</source>
        <translation>not a directory</translation>
    </message>
    <message>
        <source>是一个目录</source>
        <translation>is a directory</translation>
    </message>
    <message>
        <source>文件名过长</source>
        <translation>file name too long</translation>
    </message>
    <message>
        <source>文件过大</source>
        <translation>file too large</translation>
    </message>
    <message>
        <source>输入/输出错误</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>符号连接的层数过多</source>
        <translation>too many levels of symbolic links</translation>
    </message>
    <message>
        <source>设备或资源忙</source>
        <translation>device or resource busy</translation>
    </message>
    <message>
        <source>文本文件忙</source>
        <translation>text file busy</translation>
    </message>
    <message>
        <source>打开的文件过多</source>
        <translation>too many open files</translation>
    </message>
    <message>
        <source>无法分配内存</source>
        <translation>cannot allocate memory</translation>
    </message>
    <message>
        <source>无效的跨设备链接</source>
        <translation>invalid cross-device link</translation>
    </message>
    <message>
        <source>无效的参数</source>
        <translation>invalid argument</translation>
    </message>
    <message>
        <source>系统错误 %1 (%2)</source>
        <translation>system error %1 (%2)</translation>
    </message>
</context>
<context>
    <name>kelumo::FormatDialog</name>
    <message>
        <source>分辨率</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>像素格式</source>
        <translation>Pixel format</translation>
    </message>
    <message>
        <source>帧率</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>摄像头格式列表</source>
        <translation>Camera formats</translation>
    </message>
</context>
<context>
    <name>kelumo::JpegWriter</name>
    <message>
        <source>照片是空的</source>
        <translation>the photo is empty</translation>
    </message>
    <message>
        <source>内存不足,无法转换照片</source>
        <translation>not enough memory to convert the photo</translation>
    </message>
    <message>
        <source>照片无法编码为 JPEG: %1</source>
        <translation>The photo cannot be encoded as JPEG: %1</translation>
    </message>
</context>
<context>
    <name>kelumo::Pipeline</name>
    <message>
        <source>摄像头没有停下来,无法切换格式</source>
        <translation>the camera did not stop, so the format cannot be changed</translation>
    </message>
</context>
<context>
    <name>kelumo::Recorder</name>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>无法写入文件: %1</source>
        <translation>cannot write the file: %1</translation>
    </message>
    <message>
        <source>麦克风出错: %1</source>
        <translation>microphone error: %1</translation>
    </message>
    <message>
        <source>录像出错: %1</source>
        <translation>recording error: %1</translation>
    </message>
    <message>
        <source>正在录像</source>
        <translation>a recording is running</translation>
    </message>
    <message>
        <source>摄像头没有打开</source>
        <translation>the camera is not open</translation>
    </message>
    <message>
        <source>无法创建文件 %1: %2</source>
        <translation>cannot create file %1: %2</translation>
    </message>
    <message>
        <source>没有找到麦克风</source>
        <translation>no microphone found</translation>
    </message>
    <message>
        <source>视频压缩程序 %1 不能写入 AVI</source>
        <translation>the video compressor %1 cannot write AVI</translation>
    </message>
    <message>
        <source>缺少 GStreamer 组件 (audioconvert, audioresample)</source>
        <translation>GStreamer elements are missing (audioconvert, audioresample)</translation>
    </message>
    <message>
        <source>麦克风的声音格式不能写入 AVI</source>
        <translation>the microphone&apos;s sound format cannot be written to AVI</translation>
    </message>
    <message>
        <source>麦克风或视频压缩程序无法启动</source>
        <translation>the microphone or the video compressor cannot start</translation>
    </message>
    <message>
        <source>摄像头的画面无法分出</source>
        <translation>the camera&apos;s picture cannot be branched off</translation>
    </message>
    <message>
        <source>摄像头的画面格式不能录制</source>
        <translation>the camera&apos;s picture format cannot be recorded</translation>
    </message>
    <message>
        <source>麦克风 %1 无法启动</source>
        <translation>the microphone %1 cannot start</translation>
    </message>
    <message>
        <source>麦克风没有提供音频源</source>
        <translation>the microphone gives no audio source</translation>
    </message>
    <message>
        <source>没有安装 H.264 解码器</source>
        <translation>no H.264 decoder is installed</translation>
    </message>
    <message>
        <source>缺少 GStreamer 组件 (%1)</source>
        <translation>a GStreamer element is missing (%1)</translation>
    </message>
    <message>
        <source>缺少 GStreamer 组件 (queue, videorate, avimux, fdsink)</source>
        <translation>GStreamer elements are missing (queue, videorate, avimux, fdsink)</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>no permission to write</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>the folder does not exist</translation>
    </message>
    <message>
        <source>路径中有一项不是文件夹</source>
        <translation>a part of the path is not a folder</translation>
    </message>
    <message>
        <source>只读的磁盘</source>
        <translation>the disk is read-only</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>the file name is too long</translation>
    </message>
    <message>
        <source>文件正在使用中</source>
        <translation>the file is in use</translation>
    </message>
    <message>
        <source>%1 是文件夹,不是普通文件</source>
        <translation>%1 is a folder, not a regular file</translation>
    </message>
    <message>
        <source>%1 不是普通文件 (而是设备、管道或套接字)</source>
        <translation>%1 is not a regular file (it is a device, pipe or socket)</translation>
    </message>
    <message>
        <source>另一个程序正在写入 %1</source>
        <translation>another program is writing %1</translation>
    </message>
    <message>
        <source>录像保存在 %1, 无法改名为 %2: %3</source>
        <translation>the recording is kept as %1; it cannot be renamed to %2: %3</translation>
    </message>
</context>
<context>
    <name>kelumo::RecordingJournal</name>
    <message>
        <source>上次录像未正常结束,已修复: </source>
        <translation>The last recording did not end properly and has been repaired: </translation>
    </message>
</context>
<context>
    <name>kelumo::RecordingReadout</name>
    <message>
        <source>摄像头 %1 fps → %2 fps</source>
        <translation>camera %1 fps → %2 fps</translation>
    </message>
    <message>
        <source>磁盘空间仅够约 %1 分钟</source>
        <translation>disk space for about %1 min only</translation>
    </message>
</context>
<context>
    <name>kelumo::crop</name>
    <message>
        <source>144*176 (默认)</source>
        <translation>144*176 (default)</translation>
    </message>
</context>
</TS>
