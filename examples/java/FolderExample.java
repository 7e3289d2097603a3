// A small Java program on the framework: connects to the in-process server of
// a configuration file, saves a media folder through the generated signage
// classes, and reads it back in a second session.
//
//   java -Djava.library.path=LIBDIR FolderExample CONFIGFILE USER
//
// The password comes from the environment variable VKB_ADMIN_PASSWORD, else
// from the console without echo; never from the command line.
// The service "VelkarisTQ" of CONFIGFILE must have been prepared with vkbseed
// (Java has no start-up callback to set a first administrator password).

public class FolderExample
{
   public static void main(String[] args) throws Exception
   {
      if (args.length != 2) {
         System.err.println("usage: FolderExample CONFIGFILE USER");
         System.exit(2);
      }
      String password = System.getenv("VKB_ADMIN_PASSWORD");
      if (password == null) {
         java.io.Console console = System.console();
         if (console == null) {
            System.err.println("FolderExample: set VKB_ADMIN_PASSWORD or run on a terminal");
            System.exit(2);
         }
         password = new String(console.readPassword("Password of %s: ", args[1]));
      }
      System.loadLibrary("tessary");
      itessary.IApplication.startup(args[0]);
      itessary.IApplication application = itessary.IApplication.Create();
      try (itessary.IServerTask task = new itessary.IServerTask()) {
         task.connectApplication(application);
         itessary.IServiceCtx ctx = task.getServiceCtx(application, "VelkarisTQ");

         itessary.ISession writer = itessary.ISession.Create(ctx, args[1], password);
         task.openSession(writer, false);
         def.Folder folder = def.Folder.Create(ctx);
         folder.setName("Made in Java");
         task.saveNode(writer, folder);
         task.commitSession(writer);
         System.out.println("saved folder " + folder.id());

         itessary.ISession reader = itessary.ISession.Create(ctx, args[1], password);
         task.openSession(reader, false);
         def.FolderV folders = def.FolderV.Create(ctx);
         try (itessary.IScope scope = itessary.IScope.Create(ctx, "Folder")) {
            task.readNode(reader, folders, scope);
         }
         for (long i = 0; i < folders.size(); ++i) {
            def.Folder read = (def.Folder) folders.at(i);
            if (read.id() == folder.id())
               System.out.println("read back: " + read.getName());
         }
         task.closeSession(reader);
         task.closeSession(writer);
         task.disconnectApplication(application);
      } catch (icommon.IException e) {
         System.err.println("FolderExample: " + e.format());
         System.exit(1);
      }
   }
}
