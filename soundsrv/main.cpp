/* soundsrv takes no arguments. */
int soundsrv_main(void);

int main()
{
    return soundsrv_main();
}
