// The numbered messages: every text the program builds in code carries a numeric key, and
// a language file may replace it (CONST.TEXT.MSGnnn.VALUE). kBuiltInMessages is the one
// table of their built-in (Russian) texts.
//
// Most keys carry one text. A few serve two unrelated texts (key 31 is both the tail
// " был изменен!" and the caption "Ошибка"); the second text is the key's use 1 and has a
// name below. A language file translates a key, so its text replaces both uses.
//
// Code names a message by its key, Text(77), or by one of the names below; a key or use
// without a built-in text in the table does not compile.
#pragma once
#include <string>
#include <string_view>

namespace dravion {

struct BuiltInMessage {
  int key;
  int use;  // 0; 1 for the second text of a key that serves two
  std::string_view text;
};

// Ordered by key, then use.
inline constexpr BuiltInMessage kBuiltInMessages[] = {
    {1, 0, "Dravion"},
    {2, 0, "Совместимые аппаратные"},
    {3, 0, "версии (не ниже):"},
    {4, 0, "по умолчанию"},
    {5, 0, "(-нет-)"},
    {5, 1, "(нет)"},
    {6, 0, "13/18 В"},
    {7, 0, "22 кГц"},
    {8, 0, "Вход A"},
    {9, 0, "Вход B"},
    {10, 0, "Вход C"},
    {11, 0, "Вход D"},
    {12, 0, "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*"},
    {13, 0, "Н/Д"},
    {13, 1, "н/д"},
    {14, 0, "Cправочник прибора, всего"},
    {15, 0, "записей."},
    {16, 0, "Справочник прибора пуст"},
    {17, 0, "Локальный справочник"},
    {18, 0, "Локальный справочник пуст"},
    {19, 0, "Новый"},
    {20, 0, "Локальный справочник LNB изменен."},
    {21, 0, "Сохранить?"},
    {22, 0, "Данные VX-40"},
    {23, 0, "Страница №"},
    {24, 0, "Связь с прибором прервана!"},
    {25, 0, "Ошибка работы с прибором"},
    {26, 0,
     "Файлы списков спутников (*.slf,*.ini)|*.slf;*.ini|Файлы обзора транспондеров (*.trr)|*.trr|"
     "Файлы протоколов измерений (*.tmf)|*.tmf|Файлы описания спутниковых каналов(*.chl)|*.chl|"
     "Все файлы (*.*)|*.*"},
    {27, 0, "Ошибка открытия файла"},
    {27, 1, "Ошибка чтения файла!"},
    {28, 0, "Таблица отчетов"},
    {29, 0, "Новый протокол"},
    {30, 0, "Не удается сохранить файл по неизвестной причине!"},
    {30, 1, "Файл"},
    {31, 0, " был изменен!"},
    {31, 1, "Ошибка"},
    {32, 0, "Неверная длина файла!"},
    {32, 1, "Неизвестный тип файла!"},
    {33, 0, "Файлы протоколов измерений (*.tmf)|*.tmf|Все файлы (*.*)|*.*"},
    {34, 0, "Протокол"},
    {35, 0, "Дата/Время печати:"},
    {35, 1, "Дата/Время печати:"},
    {36, 0, "Измеритель спутниковый VX-40 - программное обеспечение для ПК"},
    {37, 0, "Протокол измерений"},
    {38, 0, "Файл протокола:"},
    {39, 0, "Комментарий"},
    {40, 0, "Страница"},
    {40, 1, "Страница "},
    {41, 0, "Следующие файлы были изменены:"},
    {42, 0, "Слишком много файлов!"},
    {43, 0, "Максимальное количество"},
    {44, 0, "Предупреждение"},
    {45, 0, "Верт"},
    {46, 0, "Гориз"},
    {47, 0, "Левая"},
    {48, 0, "Правая"},
    {49, 0, "Параметры транспондера"},
    {50, 0, "№"},
    {51, 0, "Количество транспондеров"},
    {52, 0, "Дата обновления:"},
    {53, 0, "Таблица параметров спутников."},
    {54, 0, "Спутники"},
    {55, 0, "Файлы списков спутников (*.slf)|*.slf|Все файлы (*.*)|*.*"},
    {56, 0, "(не выбран)"},
    {57, 0, "дБм"},
    {58, 0, "дБмкВ"},
    {58, 1, "дБмкв"},
    {60, 0, "Частота"},
    {61, 0, "МГц"},
    {62, 0, "уровень"},
    {63, 0, "Идет открытие..."},
    {64, 0, "Файл"},
    {65, 0, "был изменен!"},
    {66, 0, "Ошибка чтения файла/неверная длина файла!"},
    {68, 0, "Файлы обзора транспондеров (*.trr)|*.trr|Все файлы (*.*)|*.*"},
    {69, 0, "Спектр"},
    {70, 0, "Новый спектр"},
    {71, 0, "ГГц"},
    {72, 0, "кГц"},
    {73, 0, "Лев.вр."},
    {74, 0, "Пр.вр."},
    {76, 0, "Проверка прибора на"},
    {77, 0, "Прибор не обнаружен."},
    {78, 0, "Ошибка чтения справочника!"},
    {79, 0, "Запись справочника..."},
    {80, 0, "Ошибка записи справочника!"},
    {81, 0, "Удаление записи справочника SAT..."},
    {82, 0, "Ошибка удаления записи справочника SAT!"},
    {83, 0, "Удаление записи справочника LNB..."},
    {84, 0, "Ошибка удаления записи справочника LNB!"},
    {85, 0, "Ошибка установки параметров измерения!"},
    {86, 0, "Ошибка чтения вектора измерений!"},
    {87, 0, "Ошибка чтения предустановок прибора!"},
    {88, 0, "Ошибка записи предустановок прибора!"},
    {89, 0, "Ошибка чтения параметров декодера!"},
    {92, 0, "Удаление записи справочника измерений..."},
    {93, 0, "Ошибка удаления записи справочника измерений!"},
    {94, 0, "Ошибка чтения состояния справочника!"},
    {95, 0, "Удаление записи справочника спектров..."},
    {96, 0, "Ошибка удаления записи справочника спектров!"},
    {105, 0, "Установка параметров режима измерения спектра..."},
    {106, 0, "Ошибка установки параметров режима измерения спектра!"},
    {109, 0, "Анализатор спектра"},
    {110, 0, "Справочник переполнен"},
    {111, 0, "Ошибка чтения информации о приборе!"},
    {112, 0, "Все типы"},
    {113, 0, "Чтение списка каналов "},
    {114, 0, "Список каналов пуст."},
    {115, 0, "резерв"},
    {116, 0, "телевидение"},
    {117, 0, "радио"},
    {118, 0, "данные"},
    {119, 0, "не определено"},
    {120, 0, "не передается"},
    {121, 0, "передается"},
    {122, 0, "да"},
    {123, 0, "нет"},
    {124, 0, "Таблица каналов"},
    {125, 0, "Файлы описания спутниковых каналов(*.chl)|*.chl|Все файлы (*.*)|*.*"},
    {126, 0, "Список каналов. Всего -"},
    {127, 0, "записей."},
    {128, 0, "VX-40"},
    {130, 0, "Изображения JPEG (*.jpg)|*.jpg|Текстовые таблицы Excel (*.csv)|*.csv|Все файлы (*.*)|*.*"},
    {132, 0, "Предыдущая операция не завершена. Идет обмен данными...."},
    {133, 0, "Измеритель"},
    {135, 0, "Maximum transponder count is exceeded"},
    {137, 0, "Прибор не выбран"},
    {140, 0, "Имя"},
    {141, 0, "Уровень, дБм"},
    {142, 0, "preBER"},
    {143, 0, "postBER"},
    {144, 0, "MER, дБ"},
    {145, 0, "pRS"},
    {146, 0, "C/N, дБ"},
    {147, 0, "Имя сети"},
    {148, 0, "Орб. поз."},
    {149, 0, "Дополнительная информация"},
    {150, 0, "Дата/Время"},
    {151, 0, "Уровень, дБмкВ"},
    {152, 0, "Запас помехоуст., дБ"},
    {153, 0, "Версия"},
    {154, 0, "Firmware update mode allow only when any operations are stops."},
    {155, 0, "Warining"},
    {156, 0, "Information"},
    {157, 0, "This is incompatible file format"},
    {158, 0, "This is incompatible firmware version"},
    {159, 0, "Device was not recognized!"},
    {159, 1, "Device was unrecognized."},
    {160, 0, "Firmware update was successful."},
    {161, 0, "Firmware update is incomplete. Please try again..."},
    {162, 0, "Firmware files (*.bsk)|*.bsk|All files (*.*)|*.*"},
    {162, 1, "Укажите график для сравнения"},
    {163, 0, "Ошибка открытия файла"},
    {164, 0, "USB driver for device is not installed! To be work with device, connect him to PC and install usb driver for him."},
    {165, 0, "Software version not compatible! Continue?"},
    {166, 0, "Hardware version not compatible!"},
    // The end of an update the user stopped at the firmware version question, and the
    // compass window's calibration button while it calibrates and after.
    {167, 0, "Firmware update stopped: the meter's firmware version is not in the file's list. Nothing was written."},
    {168, 0, "Остановить калибровку"},
    {169, 0, "Калибровка"},
    // The firmware update dialog and the compass window, as assistive technology reads
    // them, and the update's state line.
    {170, 0, "Список приборов"},
    {171, 0, "Файл прошивки"},
    {172, 0, "Выбрать файл прошивки"},
    {173, 0, "Совместимые версии аппаратуры"},
    {174, 0, "Совместимые версии прошивки"},
    {175, 0, "Ход обновления"},
    {176, 0, "Индикатор работы"},
    {177, 0, "Состояние обновления"},
    {178, 0, "Старт"},
    {179, 0, "Отмена"},
    {180, 0, "Обновление %1 ..."},
    {181, 0, " (Boot all)"},
    {182, 0, "зеленый"},
    {183, 0, "синий"},
    {184, 0, "Ось X: значение, минимум, максимум"},
    {185, 0, "Ось Y: значение, минимум, максимум"},
    {186, 0, "Ось Z"},
    {187, 0, "Угол и нормированные X, Y"},
    {188, 0, "Курс"},
    {189, 0, "Индикатор опроса"},
    {190, 0, "Точность"},
    {191, 0, "Картушка компаса"},
    {192, 0, "курс"},
    {193, 0, "Не задан профиль LNB. Работа в режиме измерения без выбранного профиля невозможна."},
    // The compass failure under a key a language file can translate (1182 below cannot:
    // only three digits after "MSG" are read).
    {194, 0, "Ошибка работы с компасом/акселерометром!"},
    {210, 0, "Не удается сохранить файл"},
    // The meter's port: why it did not open, and what became of the meter.
    {320, 0, "Нет такого устройства"},
    {321, 0, "Подключите прибор или выберите его порт в окне «Настройки»."},
    {322, 0, "Нет доступа к порту"},
    {323, 0, "Добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) и войдите в систему заново."},
    {324, 0, "Порт занят другой программой"},
    {325, 0, "Это не последовательный порт"},
    {326, 0, "Не удается открыть порт"},
    {327, 0, "Порт не принял настройки линии"},
    {328, 0, "Прибор отключен."},
    {329, 0, "Нет доступа к прибору на USB. Установите правило udev 60-dravion.rules (см. README) и подключите прибор заново."},
    // The satellite list editor: typed values it refuses, and refused operations.
    {360, 0, "Частота: введите целое число от 0 до 65535 МГц."},
    {361, 0, "Символьная скорость: введите число от 0 до 65,535 Мсимв./с."},
    {362, 0, "Орбитальная позиция: градусы от 0 до 180,0 с одной десятой и буквой E или W, например 013.0E или 19,2W."},
    {363, 0, "Идет обмен со справочником прибора. Дождитесь его окончания."},
    {364, 0, "Спутник не записан в прибор: привязать его к LNB нельзя."},
    // A satellites.xml list opened in the editor: what it held that was left out, and a
    // file that is no such list.
    {365, 0, "Из списка satellites.xml взято не все: пропущено то, что записи спутников хранить не могут."},
    {366, 0, "Файл не является списком спутников satellites.xml"},
    // The level bar, the trend strip, the alignment tone and the decoder log, as assistive
    // technology reads them.
    {400, 0, "Уровень сигнала"},
    {401, 0, "пик"},
    {402, 0, "шкала"},
    {403, 0, "Тренд уровня и MER за 2 минуты"},
    {404, 0, "нет захвата"},
    {405, 0, "нет данных"},
    {406, 0, "Уровень"},
    {407, 0, "Нет устройства вывода звука: тон наведения отключен."},
    {408, 0, "Ошибка вывода звука: тон наведения отключен."},
    {409, 0, "Журнал декодера"},
    {410, 0, "Не удается записать журнал"},
    // The DVB channel table window: a reading that never completed.
    {430, 0, "Список каналов не прочитан: прибор не передал его полностью."},
    // The constellation window, as assistive technology reads it.
    {440, 0, "Созвездие: плотность отсчетов I/Q"},
    {441, 0, "ячеек с отсчетами"},
    {442, 0, "Модуляция"},
    {443, 0, "отсчетов"},
    // The measurement window: the save-all run it refuses, the lock lamp and the alignment
    // tone's choices, as assistive technology reads them.
    {460, 0, "Нет транспондеров для измерения: выберите спутник и транспондер."},
    {461, 0, "захват"},
    {462, 0, "нет захвата"},
    {463, 0, "ошибка"},
    {464, 0, "по уровню"},
    {465, 0, "по MER"},
    {466, 0, "Индикатор захвата"},
    // The frame's control bar and the print preview, as assistive technology reads them:
    // the arrow buttons beside a field, the fields without a label of their own, the
    // preview's tool bar.
    {470, 0, "вверх"},
    {471, 0, "вниз"},
    {472, 0, "Название спектра"},
    {473, 0, "Частота маркера, МГц"},
    {474, 0, "Панель инструментов"},
    // The LNB dictionary as assistive technology reads it: the meter's list, the mark of
    // the active profile and the status line.
    {476, 0, "Справочник прибора"},
    {477, 0, "Активный"},
    {478, 0, "Строка состояния"},
    // The satellite list editor's transponder list, as assistive technology reads it.
    {479, 0, "Транспондеры"},
    // The LNB dictionary's status line when an edited value is refused ("…: \"text\"").
    {480, 0, "Неверное значение:"},
    // The question before erasing (gui/app/erase_question).
    {490, 0, "Удалить из прибора?"},
    {491, 0, "Удалить?"},
    {492, 0, "и еще %1"},
    {493, 0, "Подтверждение удаления"},
    // The satellite list: limits, the meter's refusals, device mode and saving.
    {500, 0, "У спутника может быть не больше %1 транспондеров (%2)."},
    {501, 0, "Прибор отказался записать спутник:"},
    {502, 0, "Прибор отказался удалить спутник:"},
    {503, 0, "Окно больше не связано с прибором: изменения в прибор не записываются."},
    {504, 0, "(не связано с прибором)"},
    {505, 0, "Папка для файлов спутников"},
    {506, 0, "Заменить существующие файлы?"},
    {507, 0, "Спутник"},
    {508, 0, "Транспондер"},
    {509, 0, "Сохранена копия; окно остается окном прибора."},
    // Tables of the meter's records, spectra and LNB profiles: names and edits.
    {520, 0, "Имя не может быть пустым."},
    {521, 0, "Изменение не записано в прибор; прежнее значение восстановлено."},
    {522, 0, "Запись"},
    {523, 0, "Спектр"},
    {524, 0, "Профиль LNB"},
    {525, 0, "Прибор отказался удалить:"},
    // Measuring every transponder, and the firmware update.
    {540, 0, "Таблица отчетов заполнена: в ней не больше 100 записей. Измерение всех транспондеров остановлено."},
    {541, 0, "Идет запись микропрограммы (страница %1 из %2). Если прервать ее, прибор останется в режиме загрузчика и будет работать только после новой записи микропрограммы. Прервать запись?"},
    {542, 0, "Измерение всех транспондеров остановлено."},
    // Files and folders.
    {560, 0, "Папка недоступна:"},
    {580, 0, "Все поддерживаемые файлы"},
    // A language file reads only three digits after "MSG", so this key keeps its built-in text.
    {1182, 0, "Ошибка работы с компасом/акселерометром!"},
};

// The table entry of key/use, or nullptr.
constexpr const BuiltInMessage* FindBuiltInMessage(int key, int use = 0) {
  for (const BuiltInMessage& m : kBuiltInMessages)
    if (m.key == key && m.use == use) return &m;
  return nullptr;
}

// A numbered message as code names it: the key a language file translates, and the
// built-in text of the use meant.
class Message {
 public:
  // No message: its text is empty.
  constexpr Message() = default;
  // Key 31 or {31, 1}; checked against the table while compiling.
  consteval Message(int key, int use = 0) : key_(key), builtIn_(BuiltInOf(key, use)) {}

  constexpr int Key() const { return key_; }
  constexpr std::string_view BuiltIn() const { return builtIn_; }
  constexpr bool IsNone() const { return key_ == 0; }

 private:
  // Searched by value, not through FindBuiltInMessage's pointer: a pointer compared with
  // null is not a constant expression under the sanitizers' instrumentation.
  static consteval std::string_view BuiltInOf(int key, int use) {
    for (const BuiltInMessage& m : kBuiltInMessages)
      if (m.key == key && m.use == use) return m.text;
    throw "message key without a built-in text: add it to kBuiltInMessages";
  }

  int key_ = 0;
  std::string_view builtIn_;
};

// The second texts of the keys that serve two.
inline constexpr Message kMsgNoneBare{5, 1};             // "(нет)"
inline constexpr Message kMsgNotAvailableLower{13, 1};   // "н/д"
inline constexpr Message kMsgFileReadError{27, 1};       // "Ошибка чтения файла!"
inline constexpr Message kMsgFileWord{30, 1};            // "Файл"
inline constexpr Message kMsgErrorCaption{31, 1};        // "Ошибка"
inline constexpr Message kMsgUnknownFileType{32, 1};     // "Неизвестный тип файла!"
inline constexpr Message kMsgPrintDateSpelled{35, 1};    // "Дата/Время печати:"
inline constexpr Message kMsgPageWithBlank{40, 1};       // "Страница "
inline constexpr Message kMsgDbuvLower{58, 1};           // "дБмкв"
inline constexpr Message kMsgDeviceUnrecognized{159, 1}; // "Device was unrecognized."
inline constexpr Message kMsgPickCompareTrace{162, 1};   // "Укажите график для сравнения"
// Names for keys whose number alone says little where they are used.
inline constexpr Message kMsgFileReadOrLengthError{66};  // "Ошибка чтения файла/неверная длина файла!"
inline constexpr Message kMsgReadDirectoryFailed{78};    // "Ошибка чтения справочника!"
inline constexpr Message kMsgWriteDirectoryFailed{80};   // "Ошибка записи справочника!"
inline constexpr Message kMsgCannotSaveFile{210};        // "Не удается сохранить файл"

// The message's text from the program's language catalogue, or its built-in text; empty
// for no message.
std::string Text(Message message);

}  // namespace dravion
