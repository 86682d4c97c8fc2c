// The quarter hours of a day for the time selects: value in 24-hour form ("09:15"), text in
// the table's 12-hour form without a leading space ("9:15 AM").

function quarterHour(index) {
  const hour = Math.floor(index / 4);
  const minute = String((index % 4) * 15).padStart(2, '0');
  const hour12 = hour % 12 === 0 ? 12 : hour % 12;
  return {
    value: String(hour).padStart(2, '0') + ':' + minute,
    text: hour12 + ':' + minute + ' ' + (hour < 12 ? 'AM' : 'PM'),
  };
}

export const times = Array.from({length: 96}, (_, index) => quarterHour(index));
