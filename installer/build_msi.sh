#!/usr/bin/env bash
# Builds the Windows Installer package of the agent seat from a build's
# Windows programs:
#
#   installer/build_msi.sh --bin DIR --ca DLL --version A.B.C.D --out FILE [--stamp]
#
# DIR holds Pellmark.exe, Larkdial.ocx, LDUpgrade.exe, DialRule.xml and the
# simulated driver (QlinkUsb.dll, qlinkctl.exe); DLL is the package's custom
# action library. The three programs must carry VERSION in their version
# resources (one version for the package and the programs); --stamp writes
# it into copies first (the tests' later package, made from this build).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

bin= ca= version= out= stamp=0
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --ca) ca="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --stamp) stamp=1; shift ;;
    *) echo "build_msi: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$bin" ] && [ -n "$ca" ] && [ -n "$version" ] && [ -n "$out" ] || {
  echo "usage: build_msi.sh --bin DIR --ca DLL --version A.B.C.D --out FILE [--stamp]" >&2; exit 2; }
command -v wixl >/dev/null && command -v msibuild >/dev/null || {
  echo "build_msi: wixl and msibuild are missing (bash scripts/setup.sh installs them)" >&2; exit 1; }

stage="$(mktemp -d "${TMPDIR:-/tmp}/larkdial-msi.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
for f in Pellmark.exe Larkdial.ocx LDUpgrade.exe DialRule.xml QlinkUsb.dll qlinkctl.exe; do
  [ -f "$bin/$f" ] || { echo "build_msi: $bin/$f is missing" >&2; exit 1; }
  cp "$bin/$f" "$stage/$f"
done
cp "$ca" "$stage/LarkdialSetup.dll"
for f in Pellmark.exe Larkdial.ocx LDUpgrade.exe; do
  [ "$stamp" = 1 ] && perl "$here/peversion.pl" "$stage/$f" "$version"
  have="$(perl "$here/peversion.pl" "$stage/$f")"
  if [ "$have" != "$version" ]; then
    echo "build_msi: $f carries version $have, the package $version" >&2
    exit 1
  fi
done

(cd "$stage" && wixl -D Version="$version" -o package.msi "$here/Larkdial.wxs")

# The texts the agent and IT see, in the package's code page (GBK). Each
# statement is UTF-8 here; msibuild stores it in the database's code page.
printf '\r\n\r\n936\t_ForceCodepage\r\n' > "$stage/_ForceCodepage.idt"
msibuild "$stage/package.msi" -i "$stage/_ForceCodepage.idt"
q() { msibuild "$stage/package.msi" -q "$1"; }
q "UPDATE \`Property\` SET \`Value\` = '岚拓云坐席 Larkdial' WHERE \`Property\` = 'ProductName'"
q "UPDATE \`Property\` SET \`Value\` = '卸载时保留公司的数据: 设置 Larkdial.ini、录音 VocFile、未上传的记录 LDCallLogs.xml 和 LDVocRecords.xml、日志 LarkdialLog。' WHERE \`Property\` = 'ARPCOMMENTS'"
q "UPDATE \`LaunchCondition\` SET \`Description\` = '已安装更新的版本，不能安装这个旧版本。' WHERE \`Condition\` = 'NOT NEWERFOUND'"
q "UPDATE \`Directory\` SET \`DefaultDir\` = 'LARKDIAL|岚拓云坐席' WHERE \`Directory\` = 'MenuDir'"
q "UPDATE \`Shortcut\` SET \`Name\` = 'LARKDIAL|岚拓云坐席', \`Description\` = '岚拓云坐席' WHERE \`Shortcut\` = 'MenuPellmark'"
q "UPDATE \`Feature\` SET \`Title\` = '岚拓云坐席', \`Description\` = '坐席程序、ActiveX 控件、升级程序和拨号规则' WHERE \`Feature\` = 'Seat'"
q "UPDATE \`Feature\` SET \`Title\` = '模拟电话盒驱动 (仅用于演示和测试)', \`Description\` = '模拟的 QlinkUsb.dll 和 qlinkctl.exe，不是厂商的驱动。默认不安装；SIMDRIVER=1 安装。' WHERE \`Feature\` = 'SimDriver'"
q "UPDATE \`Property\` SET \`Value\` = 'OLDERFOUND;NEWERFOUND;CLOUDHOST;CLOUDPORT;SIMDRIVER' WHERE \`Property\` = 'SecureCustomProperties'"
# What wixl cannot say: the option's switch, and the start-menu folder
# removed with the shortcut.
q "CREATE TABLE \`Condition\` (\`Feature_\` CHAR(38) NOT NULL, \`Level\` SHORT NOT NULL, \`Condition\` CHAR(255) PRIMARY KEY \`Feature_\`, \`Level\`)"
q "INSERT INTO \`Condition\` (\`Feature_\`, \`Level\`, \`Condition\`) VALUES ('SimDriver', 1, 'SIMDRIVER = \"1\"')"
q "INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`, \`InstallMode\`) VALUES ('RemoveMenuDir', 'Desktop', '', 'MenuDir', 2)"

mkdir -p "$(dirname "$out")"
mv "$stage/package.msi" "$out"
echo "build_msi: $out"
