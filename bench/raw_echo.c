/* The program the peer servers run for a session: a prompt, then every key
   echoed as the board echoes at its name prompt (a letter as itself, a
   Backspace or DEL as "\b \b"), so that both sides answer a key with the
   same bytes and only the server in front differs. */
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios raw;
  if (tcgetattr(0, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  const char prompt[] = "Your name: ";
  if (write(1, prompt, sizeof prompt - 1) < 0) return 1;
  unsigned char key;
  while (read(0, &key, 1) == 1) {
    if (key == 4) break; /* Ctrl-D ends the session */
    if (key == 0x7f || key == 8) {
      if (write(1, "\b \b", 3) < 0) return 1;
    } else if (key >= 0x20) {
      if (write(1, &key, 1) < 0) return 1;
    }
  }
  return 0;
}
